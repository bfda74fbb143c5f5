#!/usr/bin/env python3
"""An offline day of one till replayed against the demo back office, from a seed.

    scripts/loopback-only python3 tests/tools/ticket_replay_soak.py --build build --seed 7 \\
        --tickets 200 --kills 10
    scripts/loopback-only python3 tests/tools/ticket_replay_soak.py --build build --seed 7 \\
        --tickets 100 --kill-every-write --repeats apply

ticket_soak_make makes the tickets in a box folder (see its header); then ticket_replay_run
replays them in runs against sim/backoffice (--test-hooks), which takes a repeated create,
guest, line, modifier, kitchen send or completion as `--repeats` says: "apply" (made again: a
second ticket, a line twice, a sale counted twice), "refuse" (409) or "forgive". Killed at a
random box write in `--kills` runs, or, with --kill-every-write, every run killed before its
second write (or, when a kill met that write already, the next one), so that each write of the
day comes after a kill just before it, until a run ends
by itself; every run with requests of each kind answered 500/503/429/408 before they are
handled or after, or closed unanswered before or after; in one run the back office is stopped
and started again empty half-way, in another reads and completions answer 404 throughout (with
--kill-every-write: in a stretch of thirty killed runs, and no restart). A few
sales carry a line of a product taken off sale, refused for good. Clean runs follow until
nothing changes. The end check: every sale held once at the back office (its own uuid and the
replay's "pos-sync-" one counted together), whole (guests, lines, quantities, comments,
modifiers, payments, total, and what went to the kitchen where the back office saw it all), no
repeat of anything seen by the back office, nothing pending on the till but the off-sale sales,
and each of those named as a sale that cannot go by the sync status holder the sync sheet and
the close-shift dialog read. A sale the back office held whole before its restart counts as
held. Exit status 0 when the check passes; the figures go to standard output.
"""
import argparse
import http.client
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from datetime import datetime, timedelta, timezone

TOKEN = "soak-access-token"
INSTITUTION = "soak-institution-token"
REGISTER = "3"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Every route the replay calls: (method, path pattern under /pos-api).
ROUTES = [
    ("POST", r"^/tickets$"),
    ("GET", r"^/tickets$"),
    ("GET", r"^/tickets/[^/]+$"),
    ("POST", r"^/tickets/[^/]+/guests$"),
    ("DELETE", r"^/tickets/[^/]+/guests/[^/]+$"),
    ("POST", r"^/tickets/[^/]+/guests/[^/]+/products$"),
    ("PATCH", r"/products/[^/]+/quantity$"),
    ("DELETE", r"^/tickets/[^/]+/guests/[^/]+/products/[^/]+$"),
    ("POST", r"/modifiers/bulk$"),
    ("PATCH", r"^/tickets/[^/]+/fields$"),
    ("POST", r"^/tickets/[^/]+/runners$"),
    ("GET", r"^/tickets/[^/]+/runners/sent$"),
    ("PATCH", r"^/tickets/[^/]+/complete$"),
    ("PATCH", r"^/tickets/[^/]+/complete-without-pay$"),
]
ERRORS = [500, 503, 429, 408]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class BackOffice:
    def __init__(self, port, log):
        self.port = port
        self.log = log
        self.proc = None

    def start(self, repeats="forgive"):
        self.proc = subprocess.Popen(
            ["node", "server.js", "--port", str(self.port), "--test-hooks", "--test-token", TOKEN],
            cwd=os.path.join(ROOT, "sim", "backoffice"), stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    self.hook("POST", "repeats", {"mode": repeats})
                    return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("the back office did not come up")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def call(self, method, path, body=None, hook=False):
        url = f"http://127.0.0.1:{self.port}" + ("/test-hooks/" if hook else "/pos-api") + path
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(url, data=data, method=method)
        req.add_header("Content-Type", "application/json")
        req.add_header("Authorization", "Bearer " + TOKEN)
        req.add_header("cashregister", REGISTER)
        # The soak's own reads meet the faults it sets for the till: a read lost is read again.
        for attempt in range(20):
            try:
                with urllib.request.urlopen(req, timeout=300) as answer:
                    return json.loads(answer.read() or b"{}")
            except (http.client.RemoteDisconnected, ConnectionResetError, urllib.error.HTTPError) as error:
                status = getattr(error, "code", 0)
                if method != "GET" or hook or status not in (0, 408, 429, 500, 503) or attempt == 19:
                    raise
                time.sleep(0.2)

    def hook(self, method, name, body=None):
        return self.call(method, name, body if body is not None else ({} if method == "POST" else None), hook=True)

    def tickets(self):
        return self.call("GET", "/tickets")["data"]


def back_uuids(uuid):
    """Where a ticket made here may be held: its own uuid and the names the replay gives it."""
    names = [uuid, "pos-sync-" + uuid]
    if uuid.startswith("offline-"):
        names.append("pos-sync-" + uuid[8:])
    return names


def kitchen_key(product_id, modifiers):
    ids = []
    for m in modifiers:
        ids += [m.get("modifierId") or 0] * max(1, m.get("quantity") or 1)
    return f"{product_id}|{','.join(str(i) for i in sorted(ids))}"


def whole(sale, held):
    """What differs between the till's record of a sale and the back office's copy."""
    wrong = []
    if held["status"] != sale["status"]:
        wrong.append(f"status {held['status']} (the till: {sale['status']})")
        return wrong

    def lines_of(guests, key):
        out = []
        for g in guests:
            lines = {}
            for line in g[key]:
                mods = sorted([m[0], m[1]] if isinstance(m, list) else [m["modifierId"], m["quantity"]]
                              for m in line["modifiers"])
                lines[line["uuid"]] = (line["productId"], line["quantity"], line.get("comment"), mods)
            out.append(lines)
        return sorted(out, key=lambda d: sorted(d))

    mine = lines_of(sale["guests"], "lines")
    theirs = lines_of(held["guests"], "products")
    if mine != theirs:
        wrong.append(f"guests/lines differ: till {mine} back office {theirs}")
    if sale["status"] == "COMPLETED":
        if held.get("payType") != sale["payType"].upper():
            wrong.append(f"payType {held.get('payType')} (the till: {sale['payType']})")
        paid = sorted([p["payType"], round(p["sum"] * 100)] for p in held.get("payments") or [])
        # One way of payment goes as the payType alone.
        if not paid and len(sale["payments"]) == 1 and sale["payments"][0][0] == sale["payType"]:
            paid = sorted(sale["payments"])
        if paid != sorted(sale["payments"]):
            wrong.append(f"payments {paid} (the till: {sale['payments']})")
        if round(held["price"] * 100) != sale["total"]:
            wrong.append(f"total {held['price']} (the till: {sale['total'] / 100})")
        if held.get("comment") != sale.get("comment"):
            wrong.append(f"comment {held.get('comment')!r} (the till: {sale.get('comment')!r})")
    return wrong


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tickets", type=int, default=200)
    ap.add_argument("--kills", type=int, default=10)
    ap.add_argument("--kill-every-write", action="store_true",
                    help="kill every run before its second write until a run ends by itself (--kills is ignored)")
    ap.add_argument("--repeats", choices=["apply", "refuse", "forgive"], default="apply",
                    help="what the back office does with a repeated create, line, guest, modifier, kitchen send or completion")
    ap.add_argument("--off-sale", type=int, default=4, help="sales with a line taken off sale")
    ap.add_argument("--work", help="folder kept for the boxes and logs (default: a temporary one)")
    ap.add_argument("--clean-runs", type=int, default=6, help="most clean runs at the end")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    work = args.work or tempfile.mkdtemp(prefix="replay-soak-")
    os.makedirs(work, exist_ok=True)
    boxes = os.path.join(work, "boxes")
    shutil.rmtree(boxes, ignore_errors=True)
    manifest_path = os.path.join(work, "sales.jsonl")
    log = open(os.path.join(work, "backoffice.log"), "ab")
    run_log = open(os.path.join(work, "runs.log"), "a")
    make = os.path.join(args.build, "tests", "tools", "ticket_soak_make")
    replay = os.path.join(args.build, "tests", "tools", "ticket_replay_run")
    if not os.access(make, os.X_OK):
        print(f"{make} is not built: scripts/configure -DQUENLA_BUILD_SOAK=ON, then "
              "cmake --build build --target ticket_soak_make ticket_replay_run")
        return 2
    started = time.monotonic()

    office = BackOffice(free_port(), log)
    office.start(args.repeats)
    url = f"http://127.0.0.1:{office.port}"
    every = max(1, args.tickets // max(1, args.off_sale)) if args.off_sale > 0 else 0
    made = subprocess.run([make, boxes, url, TOKEN, INSTITUTION, REGISTER, str(args.seed), str(args.tickets), str(every),
                           manifest_path], capture_output=True, text=True)
    if made.returncode != 0:
        print("making failed:", made.stdout, made.stderr)
        return 2
    sales = [json.loads(line) for line in open(manifest_path)]
    made_s = time.monotonic() - started
    off_sale = {s["uuid"] for s in sales if s["offSale"]}
    off_sale_guests = [s["offSaleGuest"] for s in sales if s["offSale"]]
    permanent = []
    if off_sale_guests:
        permanent.append({"method": "POST", "path": "^/tickets/[^/]+/guests/(" + "|".join(off_sale_guests) + ")/products$",
                          "status": 400, "body": {"message": "Product is not on sale"}})

    # Runs: the kills, the restart and the 404 run among them.
    kill_runs = args.kills
    if args.kill_every_write:
        # Some ten writes a sale, and the writes every start makes: the 404 runs fall early in the day.
        kill_runs = 40 * args.tickets
    restart_at = rng.randint(max(1, kill_runs // 3), max(1, kill_runs // 3) + max(1, kill_runs // 3))
    not_found_at = restart_at + 1 + rng.randint(1, max(1, kill_runs // 3))
    # The runs whose reads and completions answer 404 throughout: one, or with --kill-every-write
    # a stretch of killed runs (an unkilled run would end the day's kills); then no restart.
    not_found_runs = 1
    if args.kill_every_write:
        restart_at = -1
        not_found_at = rng.randint(max(2, kill_runs // 40), max(3, kill_runs // 20))
        not_found_runs = 30
    repeats_seen = {}

    def count_repeats():
        for kind, n in office.hook("GET", "repeats")["seen"].items():
            repeats_seen[kind] = repeats_seen.get(kind, 0) + n
        office.hook("POST", "repeats", {"reset": True})
    clock = datetime.now(timezone.utc)
    stats = {"runs": 0, "killed": 0, "errors": {}, "ended": 0}
    snapshot = None
    # A kill lands on average after half of this many writes.
    window = max(40, (12 * args.tickets) // max(1, args.kills))

    def faults(run):
        refuse = list(permanent)
        for method, path in rng.sample(ROUTES, rng.randint(3, 6)):
            status = rng.choice(ERRORS)
            refuse.append({"method": method, "path": path, "status": status, "count": rng.randint(1, 3),
                           "skip": rng.randint(0, 40), "body": {"message": f"error {status}"}})
        office.hook("POST", "lose", {"clear": True})
        for method, path in rng.sample(ROUTES, rng.randint(2, 5)):
            when = rng.choice(["before", "after", "error"])
            office.hook("POST", "lose", {"method": method, "path": path, "when": when, "count": rng.randint(1, 2),
                                         "skip": rng.randint(0, 40), "status": rng.choice(ERRORS)})
        if not_found_at <= run < not_found_at + not_found_runs:
            for method, path in [("GET", r"^/tickets/[^/]+$"), ("PATCH", r"^/tickets/[^/]+/complete$"),
                                 ("PATCH", r"^/tickets/[^/]+/complete-without-pay$")]:
                refuse.insert(0, {"method": method, "path": path, "status": 404, "body": {"message": "Ticket not found"}})
        office.hook("POST", "refuse", {"routes": refuse})

    def count_answers():
        summary = office.hook("GET", "requests/summary")
        for status, n in summary["byStatus"].items():
            stats["errors"][status] = stats["errors"].get(status, 0) + n
        office.hook("POST", "requests/clear")

    def replay_run(extra, restart=False):
        nonlocal clock, snapshot
        clock += timedelta(minutes=3)
        cmd = [replay, "--now=" + clock.strftime("%Y-%m-%dT%H:%M:%S.000Z"), "--report"] + extra + [
            boxes, url, TOKEN, INSTITUTION, REGISTER]
        # Its log goes to a file: a pipe left unread would stop it.
        log_path = os.path.join(work, "run.log")
        with open(log_path, "w") as run_out:
            with open(os.path.join(work, "run.out"), "w") as said:
                proc = subprocess.Popen(cmd, stdout=said, stderr=run_out)
        if restart:
            wanted = rng.randint(100, 600)
            while proc.poll() is None and office.hook("GET", "requests/summary")["count"] < wanted:
                time.sleep(0.2)
            # Nothing more is handled; what it holds now is what it loses.
            office.hook("POST", "refuse", {"routes": [{"method": m, "path": ".*", "status": 503} for m in ("POST", "PATCH", "DELETE")]
                                           + [{"method": "GET", "path": "^/tickets/.+", "status": 503}]})
            snapshot = {t["uuid"]: t for t in office.tickets()}
            count_answers()
            count_repeats()
            office.stop()
            office.start(args.repeats)
            office.hook("POST", "refuse", {"routes": permanent})
            print(f"restarted the back office empty after {wanted} requests; it held {len(snapshot)} tickets", flush=True)
        proc.wait()
        out = open(os.path.join(work, "run.out")).read()
        stats["runs"] += 1
        killed_at = [l for l in open(log_path, errors="replace").read().splitlines() if l.startswith("killed before write ")]
        stats["last_kill"] = killed_at[-1].split(": ", 1)[-1] if killed_at else None
        run_log.write(f"--- run {stats['runs']} {' '.join(cmd)} rc={proc.returncode}\n{out}{killed_at[-1] + chr(10) if killed_at else ''}\n")
        if proc.returncode not in (0, -signal.SIGKILL):
            shutil.copy(log_path, os.path.join(work, f"run-{stats['runs']}.log"))
        run_log.flush()
        count_answers()
        return proc.returncode, out

    # --kill-every-write: each run is killed before its second write, or, when the write it would
    # be killed before was met by a kill already (a write every start makes), before the next one.
    kill_at = 2
    kills_met = set()
    run = 0
    while stats["killed"] < kill_runs:
        run += 1
        faults(run)
        if run == restart_at:
            rc, out = replay_run([], restart=True)
        elif args.kill_every_write:
            # One write a run: every write of the day comes right after a kill before it.
            rc, out = replay_run([f"--kill-at-write={kill_at}"])
            if rc == -signal.SIGKILL:
                stats["killed"] += 1
                if stats["last_kill"] in kills_met:
                    kill_at += 1
                else:
                    kills_met.add(stats["last_kill"])
                    kill_at = 2
            elif run >= not_found_at + not_found_runs:
                print(f"run {run}: rc={rc}, ended by itself", flush=True)
                break
        elif run == not_found_at:
            rc, out = replay_run([])
        else:
            rc, out = replay_run([f"--kill-at-write={rng.randint(1, window)}"])
            if rc == -signal.SIGKILL:
                stats["killed"] += 1
            else:
                # It ran to its end: the next kill lands within as many writes as this run made.
                writes = [int(l.split()[1]) for l in out.splitlines() if l.startswith("writes ")]
                if writes:
                    window = max(2, min(window, writes[-1]))
        if not args.kill_every_write or run % 50 == 0 or rc != -signal.SIGKILL:
            print(f"run {run}: rc={rc} {out.strip().splitlines()[-1] if out.strip() else ''}", flush=True)
    if not args.kill_every_write and (snapshot is None or run < not_found_at):
        # Too few runs: the restart and the 404 run still go.
        for r in (restart_at, not_found_at):
            if r > run:
                run += 1
                faults(r)
                replay_run([], restart=(r == restart_at))
    office.hook("POST", "lose", {"clear": True})
    office.hook("POST", "refuse", {"routes": permanent})
    report = ""
    for _ in range(args.clean_runs):
        rc, report = replay_run([])
        pending = {l.split()[1] for l in report.splitlines() if l.startswith("pending ")}
        print(f"clean run: rc={rc} pending={len(pending)}", flush=True)
        if rc == 0 and pending <= off_sale:
            break

    # The end check.
    count_repeats()
    wall = time.monotonic() - started
    pending = {l.split()[1] for l in report.splitlines() if l.startswith("pending ")}
    named = {}
    for line in report.splitlines():
        if line.startswith("cannot-go "):
            uuid, number, lines_refused, reason = line[len("cannot-go "):].split("\t", 3)
            named[uuid] = (number, lines_refused == "1", reason)
    held = office.tickets()
    json.dump({"final": held, "beforeRestart": snapshot}, open(os.path.join(work, "backoffice.json"), "w"))
    by_uuid = {}
    for t in held:
        by_uuid.setdefault(t["uuid"], []).append(t)
    known = set()
    doubles, partial, missing, before_restart, faults_seen = [], [], [], 0, []
    for sale in sales:
        names = back_uuids(sale["uuid"])
        known.update(names)
        copies = [t for n in names for t in by_uuid.get(n, [])]
        if sale["offSale"]:
            if any(c["status"] == "COMPLETED" for c in copies):
                faults_seen.append(f"{sale['number']}: an off-sale sale completed")
            if len(copies) > 1:
                doubles.append(sale["number"])
            continue
        if len(copies) > 1:
            doubles.append(f"{sale['number']}: held as {[c['uuid'] for c in copies]}")
            continue
        if not copies:
            old = [snapshot[n] for n in names if snapshot and n in snapshot]
            if len(old) == 1 and not whole(sale, old[0]):
                before_restart += 1
            else:
                missing.append(sale["number"])
            continue
        wrong = whole(sale, copies[0])
        if wrong:
            partial.append(f"{sale['number']} ({copies[0]['uuid']}): " + "; ".join(wrong))
            continue
        if sale["status"] == "COMPLETED" and not (snapshot and any(n in snapshot for n in names)):
            sent = office.call("GET", f"/tickets/{copies[0]['uuid']}/runners/sent")
            net = {}
            for line in sent:
                key = kitchen_key(line["productId"], line["modifiers"])
                net[key] = net.get(key, 0) + line["quantity"]
            net = {k: v for k, v in net.items() if v}
            mine = {k: v for k, v in sale["kitchen"].items() if v}
            if net != mine:
                partial.append(f"{sale['number']} ({copies[0]['uuid']}): kitchen {net} (the till: {mine})")
    strays = [t["uuid"] for t in held if t["uuid"] not in known]
    unnamed = sorted(off_sale - set(named))
    wrongly_named = sorted(set(named) - off_sale)
    unexpected_pending = sorted(pending - off_sale)
    counted = [int(l.split()[1]) for l in report.splitlines() if l.startswith("pending-count ")]
    if counted != [len(off_sale)]:
        faults_seen.append(f"the sync status counts {counted} pending (off sale: {len(off_sale)})")
    office.stop()

    print(f"seed {args.seed}, tickets {args.tickets} (made in {made_s:.0f} s; {sum(s['status'] == 'COMPLETED' for s in sales)} "
          f"paid, {sum(s['status'] == 'CANCELED' for s in sales)} cancelled, {sum(s['online'] for s in sales)} made online, "
          f"{len(off_sale)} with a line off sale)")
    print(f"runs {stats['runs']}, kills {stats['killed']}"
          f"{f' (each run before its second write, or the next one not met by a kill yet: {len(kills_met)} writes met)' if args.kill_every_write else ''}, "
          f"restart in run {restart_at if restart_at > 0 else 'none'}, 404 runs {not_found_at}-{not_found_at + not_found_runs - 1}, "
          f"repeats {args.repeats}")
    print("answers by status: " + ", ".join(f"{k}: {v}" for k, v in sorted(stats["errors"].items(), key=lambda kv: int(kv[0]))))
    print(f"wall time {wall:.0f} s")
    print(f"back office: {len(held)} tickets; held before the restart only: {before_restart}")
    print(f"doubles {len(doubles)}, partial {len(partial)}, missing {len(missing)}, strays {len(strays)}, "
          f"repeats seen by the back office {repeats_seen or 0}")
    if repeats_seen:
        faults_seen.append(f"the back office saw repeats: {repeats_seen}")
    print(f"pending {len(pending)} (not off sale: {len(unexpected_pending)}; the sync status counts {counted}), named {len(named)} "
          f"(off sale not named: {len(unnamed)}, named but not off sale: {len(wrongly_named)})")
    for title, items in (("double", doubles), ("partial", partial), ("missing", missing), ("stray", strays),
                         ("pending", unexpected_pending), ("not named", unnamed), ("named", wrongly_named),
                         ("fault", faults_seen)):
        for item in items[:20]:
            print(f"  {title}: {item}")
    for uuid, (number, lines_refused, reason) in sorted(named.items(), key=lambda kv: kv[1][0]):
        print(f"  named: {number} lines refused={lines_refused} {reason}")
    print(f"work folder {work}")
    bad = doubles or partial or missing or strays or unexpected_pending or unnamed or wrongly_named or faults_seen
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
