/*
 * Assembles the status page from three pieces: the head, style and markup up to an opened
 * strict-mode script, then the shared helpers, then the page's own script. That script fills the
 * fields from each /events message and sets the accent colour from phase_color. It keeps one chart
 * point per second of console time for 30 minutes and redraws a canvas chart. A one-second timer
 * greys the page out after 5 s without a message. History from /api/history is read once and
 * joined with the points already received that are newer than its last sample; when the server
 * sends no samples, every local point is kept.
 */
#include "lan/StatusPage.h"

#include "lan/PageScript.h"

namespace {

// Dark like the console; the phase colours are the console's accents (sent with each state).
constexpr char kPageStart[] = R"PAGE(<!DOCTYPE html>
<html lang="it">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Calidra</title>
<style>
:root { color-scheme: dark; --accent: #a77464; }
* { box-sizing: border-box; }
body { margin: 0; background: #1e2030; color: #e8e8e8; font: 16px/1.35 system-ui, sans-serif; }
header { display: flex; flex-wrap: wrap; justify-content: space-between; align-items: baseline;
         gap: .5em; padding: .7em 1em; background: #15161f; border-bottom: 3px solid var(--accent); }
h1 { margin: 0; font-size: 1.3em; }
#link { font-size: .9em; color: #b0b4c8; }
#link.down { color: #ff6b5b; font-weight: bold; }
main { display: grid; gap: .8em; padding: .8em; grid-template-columns: repeat(auto-fit, minmax(17em, 1fr)); }
section { background: #272a3d; border-radius: 8px; padding: .8em 1em; border: 2px solid #46495e; }
#state { border-color: var(--accent); }
.big { font-size: 3em; font-weight: 600; color: #fff; }
.unit { font-size: .45em; color: #b0b4c8; }
.label { color: #b0b4c8; font-size: .85em; text-transform: uppercase; letter-spacing: .05em; }
#runstate { font-size: 1.4em; font-weight: 600; color: var(--accent); }
.bar { height: .7em; background: #15161f; border-radius: 4px; overflow: hidden; margin-top: .3em; }
.bar > div { height: 100%; width: 0; background: var(--accent); transition: width .3s; }
.tiles { display: grid; grid-template-columns: 1fr 1fr; gap: .5em; }
.tile { padding: .5em; border-radius: 6px; border: 2px solid #46495e; background: #1e2030;
        font-size: .85em; min-height: 3.2em; }
.tile.on { border-color: #ff3b30; background: #5a1d1d; color: #fff; font-weight: 600; }
#estop { display: none; padding: .8em; text-align: center; font-size: 1.4em; font-weight: 700;
         background: #c0281e; color: #fff; border-radius: 8px; grid-column: 1 / -1; }
#estop.on { display: block; }
#chartbox { grid-column: 1 / -1; }
canvas { width: 100%; height: 14em; display: block; }
.row { display: flex; justify-content: space-between; gap: 1em; }
#offline { display: none; padding: .6em 1em; text-align: center; font-weight: 700;
           background: #5a1d1d; color: #fff; border-bottom: 2px solid #ff6b5b; }
body.stale #offline { display: block; }
body.stale main { opacity: .45; filter: grayscale(1); }
</style>
</head>
<body>
<header>
  <h1 id="device">Calidra</h1>
  <span id="link">In attesa dei dati…</span>
</header>
<div id="offline" role="alert">Console non raggiungibile</div>
<main>
  <div id="estop">ARRESTO DI EMERGENZA!!!</div>
  <section id="state">
    <div class="label">Stato</div>
    <div id="runstate">—</div>
    <div id="preparation"></div>
    <div id="lastrun"></div>
    <div class="row"><span class="label">Tempo residuo</span><span id="timeleft">—</span></div>
    <div class="bar"><div id="progress"></div></div>
  </section>
  <section>
    <div class="label">Temperatura</div>
    <div class="big"><span id="temperature">—</span><span class="unit"> °C</span></div>
    <div class="row"><span class="label">Set point</span><span id="setpoint">—</span></div>
    <div class="row"><span class="label">Riscaldatore · agitatore</span><span id="outputs">—</span></div>
  </section>
  <section>
    <div class="label">Allarmi</div>
    <div class="tiles" id="alarms"></div>
  </section>
  <section id="chartbox">
    <div class="label">Ultimi 30 minuti</div>
    <canvas id="chart"></canvas>
  </section>
</main>
<script>
"use strict";
)PAGE";
// After the script helpers both pages share (lan/PageScript).
constexpr char kPageRest[] = R"PAGE(let history = [];
let last = null;
// The console sends its state at least once a second: silence this long means it is out of reach.
const staleAfterMs = 5000;
let lastMessageAt = Date.now();


function checkReach() {
  const stale = Date.now() - lastMessageAt > staleAfterMs;
  if (stale === document.body.classList.contains("stale")) return;
  document.body.classList.toggle("stale", stale);
  if (!stale) return;
  $("offline").textContent = "Console non raggiungibile" + (last
    ? " \u00b7 valori fermi alle " + new Date(last.time_ms).toLocaleTimeString("it-IT")
    : "");
  $("link").className = "down";
  $("link").textContent = "Console non raggiungibile";
}

function show(s) {
  last = s;
  lastMessageAt = Date.now();
  checkReach();
  document.documentElement.style.setProperty("--accent", s.phase_color);
  $("device").textContent = s.device_name || s.device_reported_name || "Calidra";
  const link = $("link");
  link.className = s.link_up ? "" : "down";
  link.textContent = (s.link_up ? "" : "Collegamento perso · ") + (s.last_message_age_seconds === null
    ? "Nessun messaggio ricevuto"
    : "Ultimo messaggio " + fmtNum(s.last_message_age_seconds, 1) + " s fa · " + fmtNum(s.messages_per_second, 1) + " messaggi/s");
  $("runstate").textContent = s.status_seen ? runText(s) : "—";
  $("preparation").textContent = s.preparation ? "\u201c" + s.preparation + "\u201d" : "";
  $("lastrun").textContent = s.last_outcome_text
    ? "Ultima preparazione \u201c" + s.last_preparation + "\u201d: " + s.last_outcome_text : "";
  const reading = s.status_seen ? fmtNum(s.temperature_celsius, 1) : "—";
  if ($("temperature").textContent !== reading) {
    $("temperature").textContent = reading;
    $("temperature").dataset.shownMs = String(Date.now()); // when this reading appeared
  }
  $("setpoint").textContent = fmtNum(s.set_point_celsius, 1) + " °C";
  $("timeleft").textContent = fmtTime(s.time_left_seconds);
  $("progress").style.width = (100 * s.phase_progress_ratio).toFixed(1) + "%";
  $("outputs").textContent = (s.heater_on ? "acceso" : "spento") + " · " + (s.stirrer_on ? "acceso" : "spento");
  const tiles = $("alarms");
  if (tiles.children.length !== s.alarms.length) {
    tiles.textContent = "";
    for (const a of s.alarms) {
      const t = document.createElement("div");
      t.className = "tile";
      t.dataset.alarm = a.name;
      t.textContent = a.label;
      tiles.appendChild(t);
    }
  }
  s.alarms.forEach((a, i) => tiles.children[i].classList.toggle("on", a.active));
  $("estop").classList.toggle("on", s.emergency_stop_pending);
  if (s.status_seen) {
    const t = s.time_ms;
    if (!history.length || t - history[history.length - 1].time_ms >= 1000)
      history.push({ time_ms: t, temperature_celsius: s.temperature_celsius, set_point_celsius: s.set_point_celsius });
    const from = t - 30 * 60 * 1000;
    while (history.length && history[0].time_ms < from) history.shift();
  }
  draw();
}

function draw() {
  const c = $("chart"), ratio = window.devicePixelRatio || 1;
  const w = c.clientWidth, h = c.clientHeight;
  if (c.width !== w * ratio || c.height !== h * ratio) { c.width = w * ratio; c.height = h * ratio; }
  const g = c.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  const now = last ? last.time_ms : Date.now(), from = now - 30 * 60 * 1000;
  let hi = 50;
  for (const p of history) hi = Math.max(hi, p.temperature_celsius || 0, p.set_point_celsius || 0);
  hi = Math.ceil(hi / 50) * 50;
  const x = (t) => 30 + (w - 34) * (t - from) / (now - from), y = (v) => h - 16 - (h - 24) * v / hi;
  g.strokeStyle = "#46495e"; g.fillStyle = "#b0b4c8"; g.font = "11px system-ui"; g.lineWidth = 1;
  for (let v = 0; v <= hi; v += hi / 5) {
    g.beginPath(); g.moveTo(30, y(v)); g.lineTo(w, y(v)); g.stroke(); g.fillText(String(v), 2, y(v) + 4);
  }
  // The time axis: a line and the clock every 5 minutes.
  for (let t = Math.ceil(from / 300000) * 300000; t <= now; t += 300000) {
    g.beginPath(); g.moveTo(x(t), 4); g.lineTo(x(t), h - 16); g.stroke();
    const label = new Date(t).toLocaleTimeString("it-IT", { hour: "2-digit", minute: "2-digit" });
    g.fillText(label, Math.min(Math.max(x(t) - 14, 30), w - 32), h - 3);
  }
  const line = (key, colour) => {
    g.strokeStyle = colour; g.lineWidth = 2; g.beginPath();
    let on = false;
    for (const p of history) {
      const v = p[key];
      if (v === null || v === undefined) { on = false; continue; }
      if (on) g.lineTo(x(p.time_ms), y(v)); else g.moveTo(x(p.time_ms), y(v));
      on = true;
    }
    g.stroke();
  };
  line("set_point_celsius", "#b0b4c8");
  line("temperature_celsius", getComputedStyle(document.documentElement).getPropertyValue("--accent").trim() || "#a77464");
}

function loadHistory() {
  fetch(withToken("/api/history?minutes=30")).then((r) => r.ok ? r.json() : null).then((j) => {
    if (j) { history = j.samples.concat(history.filter((p) => !j.samples.length || p.time_ms > j.samples[j.samples.length - 1].time_ms)); draw(); }
  }).catch(() => {});
}

let source = null;
function connect() {
  source = new EventSource(withToken("/events"));
  source.onmessage = (e) => { try { show(JSON.parse(e.data)); } catch (x) {} };
  source.onerror = () => {
    $("link").className = "down";
    // The browser retries by itself unless the server refused the stream; then try again here.
    if (source.readyState === EventSource.CLOSED) { source = null; setTimeout(connect, 3000); }
  };
}
window.addEventListener("resize", draw);
setInterval(checkReach, 1000);
loadHistory();
connect();
</script>
</body>
</html>
)PAGE";

} // namespace

// The top of the chart's scale is the largest temperature or set point kept, at least 50, rounded
// up to a multiple of 50. A peak of 123 °C gives 150, with grid lines at 0, 30, 60, 90, 120 and
// 150. Time spans the 30 minutes ending at the newest message's time, with a line at every 5
// minutes of the clock. A missing value breaks the curve instead of joining across it. Alarm tiles
// are rebuilt only when their count changes, then lit by index.
QByteArray StatusPageHtml() {
    // Built once, on the first call, as a function-local static, whose initialisation C++ makes
    // thread-safe, so every later call shares one buffer. The order matters: the helpers must
    // follow the opened script and come before kPageRest, whose code calls $, withToken, fmtNum,
    // fmtTime and runText. A const char* plus a QByteArray yields a QByteArray, so both literals
    // are copied in around the helpers.
    static const QByteArray page = kPageStart + PageScriptHelpers() + kPageRest;
    // QByteArray is implicitly shared, so each caller gets the same bytes without a copy. In the
    // page, the temperature text is replaced only when the reading changes, stamping when it
    // appeared. The device name falls back from device_name to device_reported_name to "Calidra".
    // Going stale is acted on only when it changes, and its banner gives the clock time of the
    // last values shown. When the event stream fails the link turns red. The browser reconnects by
    // itself unless the stream is closed, in which case the page opens a new one after 3 s.
    return page;
}
