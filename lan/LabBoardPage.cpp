#include "lan/LabBoardPage.h"

#include "lan/PageScript.h"

namespace {

// Dark like the status page; each tile wears its reactor's phase colour.
constexpr char kPageStart[] = R"PAGE(<!DOCTYPE html>
<html lang="it">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Calidra · Laboratorio</title>
<style>
:root { color-scheme: dark; }
* { box-sizing: border-box; }
body { margin: 0; background: #1e2030; color: #e8e8e8; font: 16px/1.35 system-ui, sans-serif; }
header { display: flex; flex-wrap: wrap; justify-content: space-between; align-items: baseline;
         gap: .5em; padding: .7em 1em; background: #15161f; border-bottom: 3px solid #a77464; }
h1 { margin: 0; font-size: 1.3em; }
header a { color: #b0b4c8; }
#summary { font-size: .9em; color: #b0b4c8; }
#board { display: grid; gap: .8em; padding: .8em; grid-template-columns: repeat(auto-fill, minmax(15em, 1fr)); }
#empty { padding: 1em; color: #b0b4c8; }
.tile { display: block; color: inherit; text-decoration: none; background: #272a3d; border-radius: 8px;
        padding: .7em .9em; border: 2px solid #46495e; border-left: 8px solid var(--accent, #a77464); }
a.tile:hover { border-color: #b0b4c8; border-left-color: var(--accent, #a77464); }
.name { font-size: 1.15em; font-weight: 700; color: #fff; overflow-wrap: anywhere; }
.prep { color: #b0b4c8; font-size: .85em; overflow-wrap: anywhere; }
.run { font-weight: 600; color: var(--accent, #a77464); margin-top: .2em; }
.temp { font-size: 2em; font-weight: 600; color: #fff; }
.unit { font-size: .5em; color: #b0b4c8; }
.row { display: flex; justify-content: space-between; gap: 1em; font-size: .9em; color: #b0b4c8; }
.row span:last-child { color: #e8e8e8; }
.alarms { margin: .4em 0 0; padding: 0; list-style: none; }
.alarms li { margin-top: .25em; padding: .2em .4em; border-radius: 4px; background: #5a1d1d;
             border: 1px solid #ff3b30; color: #fff; font-size: .85em; font-weight: 600; }
.estop { margin: .3em 0; padding: .3em; text-align: center; font-weight: 700; background: #c0281e;
         color: #fff; border-radius: 6px; }
.tile.emergency_stop { border-color: #ff3b30; }
.tile.alarm { border-color: #ff6b5b; }
.reach { margin: .3em 0; padding: .2em .4em; font-weight: 700; color: #ff6b5b; border: 1px solid #ff6b5b;
         border-radius: 4px; text-align: center; }
.tile.unreachable { opacity: .6; filter: grayscale(.8); }
.note { font-size: .8em; color: #ff6b5b; }
#offline { display: none; padding: .6em 1em; text-align: center; font-weight: 700;
           background: #5a1d1d; color: #fff; border-bottom: 2px solid #ff6b5b; }
body.stale #offline { display: block; }
body.stale #board { opacity: .45; filter: grayscale(1); }
</style>
</head>
<body>
<header>
  <h1>Laboratorio</h1>
  <span id="summary">In attesa dei dati…</span>
  <a id="own" href="/">Questa console</a>
</header>
<div id="offline" role="alert">Console non raggiungibile</div>
<main id="board"></main>
<script>
"use strict";
)PAGE";
// After the script helpers both pages share (lan/PageScript).
constexpr char kPageRest[] = R"PAGE($("own").href = withToken("/");
// The console sends the board at least every few seconds: silence this long means it is gone.
const staleAfterMs = 12000;
let lastMessageAt = Date.now();

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}
function row(label, value) {
  const r = el("div", "row");
  r.append(el("span", "", label), el("span", "", value));
  return r;
}

function tile(r) {
  const link = typeof r.page_url === "string" && /^https?:\/\//.test(r.page_url);
  const t = el(link ? "a" : "div", "tile " + r.attention);
  if (link) t.href = r.page_url;
  t.dataset.id = r.id;
  if (r.phase_color) t.style.setProperty("--accent", r.phase_color);
  t.append(el("div", "name", r.name));
  if (r.preparation) t.append(el("div", "prep", "\u201c" + r.preparation + "\u201d"));
  if (r.emergency_stop) t.append(el("div", "estop", "ARRESTO DI EMERGENZA"));
  if (!r.reachable) t.append(el("div", "reach", "non raggiungibile"));
  if (!r.state_seen) { t.append(el("div", "run", "in attesa dello stato")); return t; }
  t.append(el("div", "run", r.status_seen ? runText(r) : "—"));
  const temp = el("div", "temp", r.status_seen ? fmtNum(r.temperature_celsius, 1) : "—");
  temp.append(el("span", "unit", " °C"));
  t.append(temp);
  t.append(row("Set point", fmtNum(r.set_point_celsius, 1) + " °C"));
  t.append(row("Tempo residuo", fmtTime(r.time_left_seconds)));
  if (r.last_outcome_text)
    t.append(row("Ultima preparazione", "\u201c" + r.last_preparation + "\u201d: " + r.last_outcome_text));
  if (!r.link_up) t.append(el("div", "note", "Reattore non collegato alla sua console"));
  if (r.alarms.length) {
    const list = el("ul", "alarms");
    for (const a of r.alarms) list.append(el("li", "", a));
    t.append(list);
  }
  return t;
}

function show(b) {
  lastMessageAt = Date.now();
  checkReach();
  const board = $("board");
  const tiles = b.reactors.map(tile);
  if (!tiles.length) tiles.push(el("div", "", "Nessun reattore sul broker"));
  if (!b.reactors.length) tiles[0].id = "empty";
  board.replaceChildren(...tiles);
  const attention = b.reactors.filter((r) => r.attention !== "running" && r.attention !== "idle").length;
  $("summary").textContent = b.reactors.length + (b.reactors.length === 1 ? " reattore" : " reattori") +
    (attention ? " · " + attention + " da controllare" : "");
}
function checkReach() {
  document.body.classList.toggle("stale", Date.now() - lastMessageAt > staleAfterMs);
}

let source = null;
function connect() {
  source = new EventSource(withToken("/lab/events"));
  source.onmessage = (e) => { try { show(JSON.parse(e.data)); } catch (x) {} };
  source.onerror = () => {
    // The browser retries by itself unless the server refused the stream; then try again here.
    if (source.readyState === EventSource.CLOSED) { source = null; setTimeout(connect, 3000); }
  };
}
setInterval(checkReach, 1000);
connect();
</script>
</body>
</html>
)PAGE";

} // namespace

// Returns the whole document; it depends on no argument or state, so every call gives the same
// bytes.
QByteArray LabBoardPageHtml() {
    // The function-local static is built once, on the first call, with the language's thread-safe
    // initialisation, so PageScriptHelpers runs once per process. The order matters: kPageStart
    // ends inside an open script element, and kPageRest calls $, withToken, runText, fmtNum and
    // fmtTime, which it expects the helpers to have defined before it.
    static const QByteArray page = kPageStart + PageScriptHelpers() + kPageRest;
    return page;
}
