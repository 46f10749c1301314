#!/usr/bin/env python3
"""Recomputes every link of a record's chain across the file from the README's definition alone,
as someone who changed rows by hand would to hide it: afterwards `calidra-history verify` says
"integro", and only anchors kept outside the file show the change.
Usage: rechain.py RECORD"""
import hashlib
import sqlite3
import struct
import sys

FIELDS = ("id, name, kind, day, device_name, device_address, firmware, started_ms, ended_ms, "
          "utc_offset_s, set_point1, duration1_s, set_point2, duration2_s, outcome, "
          "chain_samples_from, chain_events_from, chain_unchained")


def value(v):
    if v is None:
        return b"\x00"
    if isinstance(v, int):
        return b"\x01" + struct.pack(">q", v)
    if isinstance(v, float):
        return b"\x02" + struct.pack(">d", 0.0 if v == 0 else v)
    data = v.encode("utf-8") if isinstance(v, str) else bytes(v)
    return (b"\x03" if isinstance(v, str) else b"\x04") + struct.pack(">I", len(data)) + data


def rows(db, kind, sql, pid, low, high):
    found = db.execute(sql, (pid, low, high)).fetchall()
    return b"".join(kind + b"".join(value(v) for v in row) for row in found), found


db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN IMMEDIATE")
last_link = dict(db.execute("SELECT preparation_id, MAX(gseq) FROM chain GROUP BY preparation_id"))
born = {pid for (pid,) in db.execute("SELECT id FROM preparations WHERE chain_unchained IS NULL")}
summary = {}  # what each preparation's rows sum up to so far: highest, alarms, samples, last
last_fields = dict(db.execute(
    "SELECT preparation_id, MAX(gseq) FROM chain WHERE gseq IS NOT NULL AND fields IS NOT NULL "
    "GROUP BY preparation_id"))
marks = {pid: (s or 0, e or 0) for pid, s, e in db.execute(
    "SELECT id, chain_samples_from, chain_events_from FROM preparations")}
previous = bytes(32)
for gseq, pid, seq, s_upto, e_upto, fields in db.execute(
        "SELECT gseq, preparation_id, seq, samples_upto, events_upto, fields FROM chain "
        "WHERE gseq IS NOT NULL ORDER BY gseq").fetchall():
    low = db.execute("SELECT samples_upto, events_upto FROM chain WHERE preparation_id = ? AND "
                     "seq = ?", (pid, seq - 1)).fetchone() or marks[pid]
    samples, sample_rows = rows(db, b"S", "SELECT t_ms, running, paused, phase, temperature, set_point, "
                       "time_left_s, heater, stirrer, alarm_code, raw FROM samples WHERE "
                       "preparation_id = ? AND rowid > ? AND rowid <= ? ORDER BY rowid",
                       pid, low[0], s_upto)
    events, event_rows = rows(db, b"E", "SELECT t_ms, kind, detail, origin, author, written_ms, account, "
                      "corrects, reason FROM events WHERE preparation_id = ? AND id > ? AND "
                      "id <= ? ORDER BY id", pid, low[1], e_upto)
    ns, ne = len(sample_rows), len(event_rows)
    high, alarms, count, last = summary.get(pid, (None, 0, 0, None))
    for r in sample_rows:
        high = r[4] if r[4] is not None and (high is None or r[4] > high) else high
        last = r[0] if last is None or r[0] > last else last
    for r in event_rows:
        alarms += r[1] == "alarm_raised"
        last = r[0] if r[5] is None and (last is None or r[0] > last) else last
    summary[pid] = (high, alarms, count + ns, last)
    if last_link[pid] == gseq:
        summary[pid] = db.execute("SELECT highest, alarms, sample_count, last_ms FROM "
                                  "preparations WHERE id = ?", (pid,)).fetchone()
    if last_fields.get(pid) == gseq:
        now = db.execute(f"SELECT {FIELDS} FROM preparations WHERE id = ?", (pid,)).fetchone()
        fields = hashlib.sha256(b"P" + b"".join(value(v) for v in now)).digest()
    link = previous + struct.pack(">qqqqq", gseq, pid, seq, ns, ne)
    link += (b"\x01" + fields) if fields else b"\x00"
    link += (b"\x01" + b"".join(value(v) for v in summary[pid])) if pid in born else b"\x00"
    previous = hashlib.sha256(link + hashlib.sha256(samples + events).digest()).digest()
    db.execute("UPDATE chain SET hash = ?, fields = ?, sample_rows = ?, event_rows = ? WHERE "
               "preparation_id = ? AND seq = ?", (previous, fields, ns, ne, pid, seq))
    db.execute("UPDATE preparations SET chain_seq = ?, chain_hash = ? WHERE id = ?",
               (seq, previous, pid))
    db.execute("DELETE FROM chain_head")
    db.execute("INSERT INTO chain_head(gseq, hash) VALUES (?, ?)", (gseq, previous))
db.execute("COMMIT")
