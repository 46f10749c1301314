/*
 * Keeps the script helpers both pages share in one raw string literal: the page's token added to
 * each path it fetches, a lookup by id, and the Italian way to write times, decimal numbers and
 * run states.
 */
#include "lan/PageScript.h"

namespace {

constexpr char kHelpers[] = R"JS(const token = new URLSearchParams(location.search).get("token");
const withToken = (path) => token ? path + (path.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token) : path;
const $ = (id) => document.getElementById(id);
function fmtTime(s) {
  s = Math.max(0, Math.round(s));
  const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60;
  return (h ? h + ":" + String(m).padStart(2, "0") : m) + ":" + String(r).padStart(2, "0");
}
function fmtNum(v, d) { return v === null || v === undefined ? "—" : Number(v).toFixed(d).replace(".", ","); }
function runText(s) {
  const b = s.phase > 0 ? " · FASE " + s.phase : "";
  if (s.run_state === "running") return "IN ESECUZIONE" + b;
  if (s.run_state === "paused") return "IN PAUSA" + b;
  if (s.run_state === "finished") return "FINE";
  return "PRONTO";
}
)JS";

} // namespace

QByteArray PageScriptHelpers() {
    // Wraps the static array without copying it; the minus one leaves out the literal's closing
    // NUL.
    return QByteArray::fromRawData(kHelpers, sizeof(kHelpers) - 1);
}
