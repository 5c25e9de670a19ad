#!/usr/bin/env python3
"""End-to-end figures of the built program, measured from the outside.

    bench/program_bench.py [--program build/zorla-varuv] [--baseline main/zorla-varuv]
                           [--only idle,health,list,capture,live,flood,bulk,sockets] [--cpus 0-3]

Each part starts `zorla-varuv` headless in a private folder (temporary HOME
and XDG folders, a private network namespace with only loopback when run as
root) and measures what a user of the running program would see. With
--baseline, another build (e.g. main's) is measured in alternate rounds
beside it; every server and client runs on the --cpus cores.

  idle     N services, R of them started by the program (each a process
           that listens on its port and answers 200, writing into its output
           keeper with the record a former run leaves, so the program takes
           it up at launch and follows its output), health checks on and
           then off. While a client asks GET /v1/health every few ms from the
           launch on (so the launch and the 30 s state passes and health
           rounds are included), the longest answer is the longest stall
           (with when it began, from launch); then, with no client, the
           program's CPU over a quiet minute, from /proc (its children
           included). --idle-health on|off measures one of the two;
           --probe-times FILE keeps every answer (CLOCK_MONOTONIC start and
           duration) and the program's pid, to line up with a scheduler
           trace taken meanwhile, e.g.
           perf sched record -k CLOCK_MONOTONIC -C 6,7 -- sleep 80
           then perf sched timehist: whether the program's main thread ran,
           waited for a core, or was not asked yet (the client waiting).
           Capture keeps its probes' answers there too (/v1/health,
           /v1/logs and the control's, each headed by the part and name).
  health   GET /v1/health by wrk with 50 concurrent connections, each closed
           after its reply: requests per second and CPU per request.
  list     GET /v1/manage/services with 50 services, by wrk, every
           connection closed after its reply: requests per second.
  capture  A service's output through the kept-output path: a process that a
           former run would have started (its keeper program, its record) is
           taken up at launch; it then writes a file of lines with `cat`, and
           the time until the last line is in the store (GET /v1/logs) gives
           lines per second, with the program's CPU per million lines (and
           how much of it went to answering the probes, measured per answer
           once the lines are in) and
           its longest /v1/health and /v1/logs answers meanwhile, beside a
           control responder's longest in the same window, each taken apart
           into the time the program's main thread ran and waited for a
           core during it (and the longest less that wait). Then the same
           lines appended to a service's followed log file. Each with the
           program's standard output to each of --stdout in turn: /dev/null,
           a file (as a desktop session's launcher gives it) and a pipe read
           slowly, compared with the first. --capture-lines takes several
           counts (e.g. 1M,10M): each is measured in turn, and the CPU per
           million lines of each is set beside the first's, which a cost
           per line that grows with the lines read would show. That
           comparison leaves the probes' answers out: a capture slowed by
           a busy machine gets more of them per line.
  live     A service taken up the same way writes 30,000 lines a second,
           each beginning with the moment it was written; ten clients
           follow GET /v1/logs/<name>/stream in processes of their own,
           decode every event's JSON (a read's events in one call) and note
           how late each line came: lag p50/p95/max, clients cut, the
           program's CPU per line, and the CPU pressure of the machine, which
           the lags follow closely (--live-no-rules: without the shipped
           stream rules).

  flood    A started service writes `yes` for --flood-seconds: the longest
           and median /v1/health and /v1/logs answers beside a control
           responder's in the same window, and the peak of what its output
           folder holds on the disk (deleted files still held open
           included) beside the keeper's bound.

  bulk     --bulk-services services (50), each a process the program
           starts, started together by the popover's Start All and then
           stopped by its Stop All, as a user does: on a private X display
           with a tray panel, the program's tray icon clicked, the bulk menu
           pressed through the accessibility bus and its first item chosen
           by the keyboard. The longest /v1/health and /v1/logs answers from
           the press until every service's process record is there (gone)
           and a second after, beside a control responder's (and less the
           main thread's wait for a core), how long each took, and the CPU
           the program's own children (the tools it ran) used meanwhile,
           which that wait may have been for, with the load averages (as
           capture gives them). Needs Xvfb, trayer, xdotool, dbus-daemon and the
           system Python's accessibility bindings (gir1.2-atspi-2.0).

  sockets  --socket-services services (5), each a process the program starts
           that listens on its port, started by the popover's Start All
           and stopped by its Stop All twice, as bulk presses them: the
           program's own CPU over the cycle with
           --table-sockets loopback sockets (15,000) held open by another
           process, and with as many closing (TIME_WAIT, held by none),
           beside the same cycle without them. The looks at the services'
           ports read the socket table; how much it holds must not show
           (a held socket is also a descriptor of its process, which a look
           for a listener's process reads). Then the same cycle with
           --crowd-processes idle processes (3,000) beside the program, each
           with a 2 KB environment and three descriptors: what a start and
           a stop cost must not follow what else the machine runs.

--profile runs a profiler on the program while the lines of capture or
live flow, e.g. --profile "perf record -g -o {part}.data -p {pid}" ({part}:
kept-file, followed-null, ..., or live).

When supervisord is installed the same loads are measured on it for
comparison (idle CPU with the same processes and their output kept,
getState and getAllProcessInfo over XML-RPC, a `cat` into its log file, and
its log tail over HTTP, as `supervisorctl tail -f` reads it), and with pm2
its capture of the same `cat`; pairs are measured alternately and the median
of --rounds is given. Nothing here is a test: run it by hand.
"""

import argparse
import json
import os
import shlex
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid
import xmlrpc.client

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
HERE = os.path.dirname(os.path.abspath(__file__))


# --- small helpers ---------------------------------------------------------

def cpu_seconds(pid):
    """User and system time of the process and of its reaped children."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (field 3): utime 14, stime 15, cutime 16, cstime 17.
    return sum(int(x) for x in fields[11:15]) / CLOCK_TICKS


def own_cpu_seconds(pid):
    """User and system time of the process alone."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(x) for x in fields[11:13]) / CLOCK_TICKS


def children_cpu_seconds(pid):
    """User and system time of the process's reaped children (the tools it
    ran and waited for)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(x) for x in fields[13:15]) / CLOCK_TICKS


def main_thread_text(before, after, seconds, lines):
    on_core, waiting = after[0] - before[0], after[1] - before[1]
    return "main thread %.2f µs a line (%.0f %% of the time; waited for a core %.0f %%)" % (
        on_core / lines * 1e6, on_core / seconds * 100, waiting / seconds * 100)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http_get(port, path, timeout=30.0):
    """One request on its own connection: (status, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % (path, port)).encode())
        chunks = []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    reply = b"".join(chunks)
    head, _, body = reply.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/") else 0
    return status, body


def wait_until(predicate, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            if predicate():
                return True
        except OSError:
            pass
        time.sleep(step)
    return False


def kill_process(process):
    if process and process.poll() is None:
        process.kill()
        process.wait()


def end_process(process, grace):
    """Asks a running child to end, then kills it after `grace` seconds."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            kill_process(process)


def parse_cpus(text):
    cpus = set()
    for piece in text.split(","):
        first, _, last = piece.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def median(values):
    return statistics.median(values) if values else float("nan")


# --- the program -----------------------------------------------------------

def service_record(index, port, health, **extra):
    record = {
        "id": str(uuid.UUID(int=index + 1)).upper(), "name": "service-%04d" % index, "iconEmoji": "🚀",
        "type": "local", "startCommand": "npm start", "workingDirectory": "~/src/service-%04d" % index,
        "port": port, "url": "http://127.0.0.1:%d" % port, "healthCheckEnabled": health,
        "healthCheckInterval": 30, "healthCheckFailThreshold": 3, "autoStartOnLogin": False,
        "autoRestartOnCrash": False, "notificationsEnabled": False, "order": index,
    }
    record.update(extra)
    return record


class Program:
    """One run of zorla-varuv in a folder of its own."""

    def __init__(self, binary, services, work):
        self.binary = binary
        self.home = tempfile.mkdtemp(prefix="program-", dir=work)
        self.port = free_port()
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            self.env.pop(name, None)
        self.env.update({
            "HOME": self.home, "XDG_CONFIG_HOME": self.home + "/config", "XDG_DATA_HOME": self.home + "/data",
            "XDG_STATE_HOME": self.home + "/state", "XDG_CACHE_HOME": self.home + "/cache",
            "XDG_RUNTIME_DIR": self.home + "/run", "QT_QPA_PLATFORM": "offscreen",
            # No session bus: notifications and the keyring simply fail.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.home + "/no-bus",
        })
        config = self.home + "/config/ZorlaDaziv"
        for folder in (config, self.home + "/data", self.home + "/state", self.home + "/run"):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(config + "/settings.ini", "w") as f:
            f.write("[General]\nzorlaAPI.port=%d\nzorlaAPI.manageEnabled=true\nzorlaAPI.logsEnabled=true\n" % self.port)
        with open(config + "/services.json", "w") as f:
            json.dump(services, f, ensure_ascii=False)
        self.process = None

    @property
    def output_folder(self):
        return self.home + "/state/ZorlaDaziv/services"

    def start(self, stdout="null"):
        """`stdout`: where its standard output goes: "null" (/dev/null),
        "file" (a file on the disk, as a session launcher's log) or "pipe"
        (a pipe read slowly, SLOW_READER)."""
        self.stderr = open(self.home + "/stderr.txt", "wb")
        self.reader = None
        if stdout == "file":
            out = open(self.home + "/stdout.txt", "wb")
        elif stdout == "pipe":
            self.reader = subprocess.Popen([sys.executable, "-c", SLOW_READER], stdin=subprocess.PIPE)
            out = self.reader.stdin
        else:
            out = subprocess.DEVNULL
        self.launched = time.monotonic()
        self.process = subprocess.Popen([self.binary], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=self.stderr)
        if stdout == "file":
            out.close()
        elif self.reader:
            self.reader.stdin.close()

    def stdout_bytes(self):
        """How much of its standard output reached the file ("file" only)."""
        try:
            return os.path.getsize(self.home + "/stdout.txt")
        except OSError:
            return 0

    def wait_ready(self, timeout=120):
        if not wait_until(lambda: http_get(self.port, "/v1/health", 2)[0] == 200, timeout):
            raise RuntimeError("the program did not answer; its diagnostics:\n" + self.diagnostics())

    def diagnostics(self):
        with open(self.home + "/stderr.txt", "rb") as f:
            return f.read()[-4000:].decode(errors="replace")

    def stop(self):
        end_process(self.process, 20)
        if getattr(self, "reader", None):
            kill_process(self.reader)
        shutil.rmtree(self.home, ignore_errors=True)


# --- helpers the loads need ----------------------------------------------

TAKEN_UP = "taken up"


def marked(service, ask):
    """The environment of a process started for `service`, with the
    service's mark as the program's own start gives it (a process without it
    is never taken up as the service's), and BENCH_ASK, the file whose
    appearance makes it write TAKEN_UP (check_taken_up)."""
    return dict(os.environ, ZORLA_VARUV_SERVICE=service["id"], BENCH_ASK=ask)


def logged(program, service, text):
    """Whether the program's log of `service` holds a line `text`."""
    status, body = http_get(program.port, "/v1/logs/%s?limit=50" % service["name"])
    return status == 200 and any(entry["message"] == text for entry in json.loads(body).get("logs", []))


def check_taken_up(program, services, ask, timeout=60):
    """Fails the part unless the program took each started service up and
    follows its output: asked through the file `ask` once the program runs,
    each writes TAKEN_UP, which must reach its log. A line written before
    the launch would not do: the program reads the end of kept output back
    at launch, taken up or not. A setup that did not take effect would
    measure nothing."""
    open(ask, "w").close()
    for service in services:
        if not wait_until(lambda: logged(program, service, TAKEN_UP), timeout, 0.1):
            raise RuntimeError("setup did not take effect: the program did not take %s up (its line %r never"
                               " reached the log); nothing measured" % (service["name"], TAKEN_UP))

# With BENCH_ASK in its environment, writes "taken up" once that file is
# there (check_taken_up).
LISTENER = r"""
import os, selectors, socket, sys
ask = os.environ.get("BENCH_ASK")
reply = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nConnection: close\r\n\r\nok\n"
selector = selectors.DefaultSelector()
for port in map(int, sys.argv[1:]):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(256)
    server.setblocking(False)
    selector.register(server, selectors.EVENT_READ, None)
print("ready", flush=True)
while True:
    events = selector.select(0.05 if ask else None)
    if ask and os.path.exists(ask):
        print("taken up", flush=True)
        ask = None
    for key, _ in events:
        if key.data is None:
            try:
                connection, _ = key.fileobj.accept()
            except OSError:
                continue
            connection.setblocking(False)
            selector.register(connection, selectors.EVENT_READ, b"")
            continue
        connection = key.fileobj
        try:
            data = connection.recv(65536)
        except OSError:
            data = b""
        seen = key.data + data
        if data and b"\r\n\r\n" not in seen:
            selector.modify(connection, selectors.EVENT_READ, seen)
            continue
        if data:
            try:
                connection.send(reply)
            except OSError:
                pass
        selector.unregister(connection)
        connection.close()
"""


# A reader of the program's standard output that takes 64 KiB every 20 ms
# (about 3 MB/s), as a terminal or a busy journal does.
SLOW_READER = r"""
import os, sys, time
while os.read(0, 65536):
    time.sleep(0.02)
"""


class ControlResponder:
    """A process of its own that answers every request with 200: what the
    machine's scheduler alone costs an answer, probed in the same window as
    the program."""

    def __init__(self):
        self.port = free_port()
        self.listeners = Listeners([self.port])

    def stop(self):
        self.listeners.stop()


class Listeners:
    """One process that listens on the given ports and answers 200."""

    def __init__(self, ports):
        self.process = subprocess.Popen([sys.executable, "-c", LISTENER] + [str(p) for p in ports],
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the listeners did not start")

    def stop(self):
        self.process.kill()
        self.process.wait()


def run_figures(pid):
    """The main thread's (tid == pid) time on a core and time runnable but
    waiting for one (schedstat), and its time blocked on the disk (stat's
    delayacct_blkio_ticks, where the kernel counts it), in seconds, from
    /proc: all only grow, so two reads give what it did between them. None
    once it is gone."""
    try:
        with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
            ran, waited = f.read().split()[:2]
        with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
            disk = int(f.read().rsplit(")", 1)[1].split()[39]) / CLOCK_TICKS
        return int(ran) / 1e9, int(waited) / 1e9, disk
    except (OSError, ValueError, IndexError):
        return None


class StallProbe:
    """Asks GET /v1/health on a new connection every `interval` seconds and
    keeps how long each answer took, from the first answer on. With
    `watched` (the program's pid), also how long its main thread ran and
    waited for a core during each answer (run_figures)."""

    def __init__(self, port, interval=0.005, path="/v1/health", watched=None):
        self.port = port
        self.path = path
        self.interval = interval
        self.watched = watched
        self.times = []  # (seconds since start, duration)
        self.sched = []  # beside times with `watched`: (ran, waited) during each answer
        self.failures = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def start(self):
        self.started = time.monotonic()
        self.thread.start()

    def run(self):
        answered = False
        while not self.stopping.is_set():
            before = run_figures(self.watched) if self.watched else None
            begin = time.monotonic()
            try:
                status, _ = http_get(self.port, self.path, 60)
                ok = status == 200
            except OSError:
                ok = False
            end = time.monotonic()
            after = run_figures(self.watched) if self.watched else None
            if ok:
                answered = True
                self.times.append((begin - self.started, end - begin))
                if self.watched:
                    self.sched.append(tuple(a - b for a, b in zip(after, before)) if before and after
                                      else (float("nan"),) * 3)
            elif answered:
                self.failures += 1
            time.sleep(self.interval)

    def stop(self):
        self.stopping.set()
        self.thread.join()

    def report(self):
        if not self.times:
            return "no answer at all"
        worst = sorted(self.times, key=lambda t: t[1], reverse=True)[:3]
        durations = sorted(t[1] for t in self.times)
        p99 = durations[min(len(durations) - 1, int(len(durations) * 0.99))]
        return ("first answer %.2fs after launch; %d answers, p99 %.1f ms, longest %s%s"
                % (self.times[0][0], len(durations), p99 * 1000,
                   ", ".join("%.1f ms (at %.1fs)" % (t[1] * 1000, t[0]) for t in worst),
                   ", %d failed" % self.failures if self.failures else ""))

    def longest_ms(self):
        return max(t[1] for t in self.times) * 1000 if self.times else float("nan")

    def p50_ms(self):
        return median([t[1] for t in self.times]) * 1000 if self.times else float("nan")

    def longest_not_waiting_ms(self):
        """The longest answer less the time the watched main thread waited
        for a core during it, and that answer's (duration, ran, waited) in ms."""
        if not self.sched:
            return float("nan"), None
        at = max(range(len(self.times)), key=lambda i: self.times[i][1] - self.sched[i][1])
        duration, (ran, waited, _) = self.times[at][1], self.sched[at]
        return (duration - waited) * 1000, (duration * 1000, ran * 1000, waited * 1000)

    def longest_breakdown(self):
        """The longest answer's (duration, ran, waited) in ms."""
        if not self.sched:
            return None
        at = max(range(len(self.times)), key=lambda i: self.times[i][1])
        return self.times[at][1] * 1000, self.sched[at][0] * 1000, self.sched[at][1] * 1000

    def long_answers(self, count=5):
        """The `count` answers longest less the main thread's wait for a
        core, each taken apart: (seconds from the probe's start, duration,
        ran, waited for a core, blocked, of that on the disk) in ms, where
        blocked is what is left: the main thread neither ran nor could, a
        lock or another thread waited for (or, on a short answer, nothing
        yet asked of it)."""
        if not self.sched:
            return []
        order = sorted(range(len(self.times)), key=lambda i: self.times[i][1] - self.sched[i][1], reverse=True)
        answers = []
        for i in order[:count]:
            duration = self.times[i][1]
            ran, waited, disk = self.sched[i]
            answers.append((self.times[i][0], duration * 1000, ran * 1000, waited * 1000,
                            max(0.0, duration - ran - waited) * 1000, disk * 1000))
        return answers

    def longest_at(self):
        """Seconds from the probe's start to the beginning of the longest answer."""
        return max(self.times, key=lambda t: t[1])[0] if self.times else float("nan")

    def keep(self, path, pid, what=""):
        """Every answer as CLOCK_MONOTONIC start and duration in seconds, to
        line up with a scheduler trace (perf ... -k CLOCK_MONOTONIC)."""
        with open(path, "a") as f:
            f.write("# pid %d%s\n" % (pid, " " + what if what else ""))
            for at, duration in self.times:
                f.write("%.6f %.6f\n" % (self.started + at, duration))


class WindowProbes:
    """GET /v1/health and GET /v1/logs/<service> on the program, and the
    control responder, all probed in the same window: each answer's longest
    and median beside the control's."""

    def __init__(self, port, service, control, watched=None):
        self.probes = {
            "health": StallProbe(port, watched=watched),
            "logs": StallProbe(port, path="/v1/logs/%s?limit=8" % service, watched=watched),
            "control": StallProbe(control.port, path="/"),
        }

    def start(self):
        for probe in self.probes.values():
            probe.start()

    def stop(self):
        for probe in self.probes.values():
            probe.stop()

    def keep(self, path, pid, part):
        """Every probe's answers (StallProbe.keep), each headed by the part
        and the probe's name."""
        for name, probe in self.probes.items():
            probe.keep(path, pid, "%s %s" % (part, name))

    def figures(self):
        """{name: (longest ms, p50 ms)}"""
        return {name: (probe.longest_ms(), probe.p50_ms()) for name, probe in self.probes.items()}

    def waits(self):
        """With a watched main thread: {name: (longest less its wait for a
        core, (that answer's duration, ran, waited), the longest answer's
        (duration, ran, waited))} in ms, for the program's probes."""
        return {name: self.probes[name].longest_not_waiting_ms() + (self.probes[name].longest_breakdown(),)
                for name in ("health", "logs")}

    def program_answers(self):
        """How many answers the program gave the probes."""
        return len(self.probes["health"].times) + len(self.probes["logs"].times)


def answer_cpu(program, service, seconds=1.0):
    """The program's CPU seconds per answer to the probes' requests (as
    WindowProbes asks them), measured with nothing else to do: what the
    probes add to a capture's CPU, to take out of its cost per line, since
    a slower capture gets more of them per line."""
    probes = [StallProbe(program.port), StallProbe(program.port, path="/v1/logs/%s?limit=8" % service)]
    cpu = cpu_seconds(program.process.pid)
    for probe in probes:
        probe.start()
    time.sleep(seconds)
    for probe in probes:
        probe.stop()
    answers = sum(len(probe.times) for probe in probes)
    return (cpu_seconds(program.process.pid) - cpu) / answers if answers else 0.0


class CountedCalls:
    """A predicate that counts how often it was asked."""

    def __init__(self, predicate):
        self.predicate = predicate
        self.calls = 0

    def __call__(self):
        self.calls += 1
        return self.predicate()


def window_text(figures):
    control = figures["control"]
    return ("/v1/health longest %.1f ms (p50 %.1f), /v1/logs longest %.1f ms (p50 %.1f), control longest %.1f ms"
            " (p50 %.1f): %.1f ms beyond the control"
            % (figures["health"][0], figures["health"][1], figures["logs"][0], figures["logs"][1], control[0],
               control[1], max(figures["health"][0], figures["logs"][0]) - control[0]))


def idle_cpu(pid, seconds):
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / seconds * 100


# --- supervisord ---------------------------------------------------------

class Supervisord:
    def __init__(self, programs, work):
        """`programs`: (name, command, autostart, extra lines) each."""
        self.folder = tempfile.mkdtemp(prefix="supervisord-", dir=work)
        self.port = free_port()
        lines = [
            "[supervisord]", "nodaemon=true", "logfile=%s/supervisord.log" % self.folder,
            "pidfile=%s/supervisord.pid" % self.folder, "childlogdir=%s" % self.folder, "loglevel=warn",
            "[inet_http_server]", "port=127.0.0.1:%d" % self.port,
            "[rpcinterface:supervisor]",
            "supervisor.rpcinterface_factory = supervisor.rpcinterface:make_main_rpcinterface",
        ]
        for name, command, autostart, extra in programs:
            lines += ["[program:%s]" % name, "command=%s" % command, "autostart=%s" % str(autostart).lower(),
                      "autorestart=false", "startsecs=0", "stdout_logfile=NONE", "stderr_logfile=NONE"]
            lines += extra
        self.config = self.folder + "/supervisord.conf"
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.process = None

    def start(self, running):
        self.process = subprocess.Popen([shutil.which("supervisord"), "-n", "-c", self.config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server = xmlrpc.client.ServerProxy("http://127.0.0.1:%d/RPC2" % self.port)

        def started():
            states = server.supervisor.getAllProcessInfo()
            return sum(1 for s in states if s["statename"] == "RUNNING") >= running

        if not wait_until(started, 60, 0.2):
            raise RuntimeError("supervisord did not start its programs")

    def stop(self):
        end_process(self.process, 60)
        shutil.rmtree(self.folder, ignore_errors=True)


def have_supervisord(args):
    return not args.no_supervisord and shutil.which("supervisord") is not None


def programs_of(args):
    """The program, and the build it is compared with (--baseline), if any:
    their rounds alternate."""
    return [args.program] + ([args.baseline] if args.baseline else [])


def label_of(binary, args):
    return "baseline" if args.baseline and binary == args.baseline else "program"


# --- the parts -----------------------------------------------------------

def kept_records(program):
    """How many services the program keeps a process record of now."""
    try:
        return sum(1 for name in os.listdir(program.output_folder) if name.endswith(".pid"))
    except OSError:
        return 0


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class StartedServices:
    """The running services as the program leaves them when it started them:
    one listener process per port (answering 200) writing into its output
    keeper, and the record that names it, so the program takes each up at
    launch and follows its output."""

    def __init__(self, binary, services, output_folder, ask):
        os.makedirs(output_folder, mode=0o700, exist_ok=True)
        self.processes = []
        for service in services:
            stem = os.path.join(output_folder, service["id"])
            listener = subprocess.Popen([sys.executable, "-c", LISTENER, str(service["port"])],
                                        stdout=subprocess.PIPE, start_new_session=True, env=marked(service, ask))
            keeper = subprocess.Popen([keeper_program(binary), stem + ".log", str(4 * 1024 * 1024)],
                                      stdin=listener.stdout)
            listener.stdout.close()
            self.processes += [listener, keeper]
            with open("/proc/%d/stat" % listener.pid) as f:
                start_time = f.read().rsplit(")", 1)[1].split()[19]
            with open(stem + ".pid", "w") as f:
                f.write("%d %s\n" % (listener.pid, start_time))
        for service in services:
            if not wait_until(lambda: port_open(service["port"]), 30):
                raise RuntimeError("a started service did not listen")

    def stop(self):
        for process in self.processes:
            kill_process(process)


def idle_program_once(args, binary, work, health):
    base = 20000
    services = [service_record(i, base + i, health) for i in range(args.services)]
    program = Program(binary, services, work)
    ask = os.path.join(program.home, "ask")
    started = StartedServices(binary, services[:args.running], program.output_folder, ask)
    probe = StallProbe(program.port)
    try:
        probe.start()
        program.start()
        program.wait_ready()
        check_taken_up(program, services[:args.running], ask)
        # The launch and the state passes at 30 s and 60 s.
        while time.monotonic() - program.launched < args.stall_seconds:
            time.sleep(0.2)
        probe.stop()
        launch_cpu = cpu_seconds(program.process.pid)
        cpu = idle_cpu(program.process.pid, args.idle_seconds)
        print("  %s: API while launching and for %ds: %s" % (label_of(binary, args), args.stall_seconds, probe.report()))
        print("  %s: CPU %.2f s up to %ds after launch (the probe's requests included), then %.3f %% of a core over %ds"
              % (label_of(binary, args), launch_cpu, args.stall_seconds, cpu, args.idle_seconds))
        if args.probe_times:
            probe.keep(args.probe_times, program.process.pid)
        # From launch, not from the probe's start.
        return cpu, (probe.longest_ms(), probe.started + probe.longest_at() - program.launched)
    finally:
        probe.stopping.set()
        program.stop()
        started.stop()


def idle_supervisord_once(args, work):
    base = 20000
    folder = tempfile.mkdtemp(prefix="idle-", dir=work)
    script = os.path.join(folder, "listener.py")
    with open(script, "w") as f:
        f.write(LISTENER)
    programs = []
    for i in range(args.services):
        if i < args.running:
            # The same listener, its output kept by supervisord as the
            # program keeps its services' output.
            programs.append(("p%04d" % i, "%s %s %d" % (sys.executable, script, base + i), True,
                             ["stdout_logfile=%s/p%04d.log" % (folder, i), "stdout_logfile_maxbytes=4MB",
                              "stopsignal=KILL"]))
        else:
            programs.append(("p%04d" % i, "sleep 1000000", False, []))
    supervisor = Supervisord(programs, work)
    try:
        supervisor.start(args.running)
        time.sleep(5)
        cpu = idle_cpu(supervisor.process.pid, args.idle_seconds)
        print("  supervisord, %d programs (%d running, output kept): %.3f %% of a core over %ds"
              % (args.services, args.running, cpu, args.idle_seconds))
        return cpu
    finally:
        supervisor.stop()
        # supervisord, ended before it has stopped a thousand programs, may
        # leave some of its listeners behind: they would hold the ports.
        for pid in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if script.encode() in f.read():
                        os.kill(int(pid), signal.SIGKILL)
            except (OSError, ValueError):
                pass
        shutil.rmtree(folder, ignore_errors=True)


def part_idle(args, work):
    """N services, R of them started (taken up at launch, their output
    followed), health checks on and off; supervisord with the same processes."""
    results = {}
    for health in {"both": (True, False), "on": (True,), "off": (False,)}[args.idle_health]:
        label = "health checks %s" % ("on" if health else "off")
        print("idle, %d services (%d started), %s:" % (args.services, args.running, label))
        figures = {b: ([], []) for b in programs_of(args)}
        theirs = []
        for _ in range(args.rounds):
            for binary in programs_of(args):
                cpu, stall = idle_program_once(args, binary, work, health)
                print("  %s: longest answer %.1f ms at %.1f s after launch" % (label_of(binary, args), stall[0], stall[1]))
                figures[binary][0].append(cpu)
                figures[binary][1].append(stall)
            if health and have_supervisord(args):
                theirs.append(idle_supervisord_once(args, work))
        line = "idle, %s: " % label + "; ".join(
            "%s %.3f %% of a core, longest answer %.1f ms (median; worst %.1f ms at %.1f s)"
            % (label_of(b, args), median(c), median([x[0] for x in t]), max(t)[0], max(t)[1])
            for b, (c, t) in figures.items())
        if theirs:
            line += "; supervisord %.3f %% (medians of %d)" % (median(theirs), len(theirs))
        print(line)
        results[label] = figures
    return results


def wrk(url, seconds, script=None, connections=20):
    command = ["wrk", "-t2", "-c%d" % connections, "-d%ds" % seconds, "-H", "Connection: close", url]
    if script:
        command[1:1] = ["-s", script]
    out = subprocess.run(command, capture_output=True, text=True, timeout=seconds + 60).stdout
    rate = next((float(line.split()[1]) for line in out.splitlines() if line.startswith("Requests/sec")), 0.0)
    bad = [line.strip() for line in out.splitlines() if "Non-2xx" in line or "Socket errors" in line]
    return rate, bad


def part_list(args, work):
    if not shutil.which("wrk"):
        print("list: wrk is missing (apt-get install wrk); skipped")
        return
    services = [service_record(i, 3000 + i, True) for i in range(50)]
    program = Program(args.program, services, work)
    supervisor = None
    script = None
    try:
        program.start()
        program.wait_ready()
        status, body = http_get(program.port, "/v1/manage/services")
        if status != 200 or json.loads(body)["count"] != 50:
            raise RuntimeError("the program does not list 50 services")
        if have_supervisord(args):
            programs = [("p%02d" % i, "sleep 1000000", True, []) for i in range(50)]
            supervisor = Supervisord(programs, work)
            supervisor.start(50)
            script = os.path.join(supervisor.folder, "rpc.lua")
            with open(script, "w") as f:
                f.write('wrk.method = "POST"\nwrk.headers["Content-Type"] = "text/xml"\n'
                        'wrk.body = "<?xml version=\\"1.0\\"?><methodCall><methodName>'
                        'supervisor.getAllProcessInfo</methodName><params></params></methodCall>"\n')
        ours, theirs = [], []
        for _ in range(args.rounds):
            cpu = cpu_seconds(program.process.pid)
            rate, bad = wrk("http://127.0.0.1:%d/v1/manage/services" % program.port, args.list_seconds)
            cpu = cpu_seconds(program.process.pid) - cpu
            ours.append(rate)
            print("  program: %.0f lists/s, %.3f ms of CPU per list %s"
                  % (rate, cpu / max(1, rate * args.list_seconds) * 1000, " ".join(bad)))
            if supervisor:
                rate, bad = wrk("http://127.0.0.1:%d/RPC2" % supervisor.port, args.list_seconds, script)
                theirs.append(rate)
                print("  supervisord getAllProcessInfo: %.0f/s %s" % (rate, " ".join(bad)))
        line = "list of 50, connections closed: program %.0f/s (median of %d)" % (median(ours), len(ours))
        if theirs:
            line += ", supervisord %.0f/s, ratio %.2f" % (median(theirs), median(ours) / median(theirs))
        print(line)
    finally:
        program.stop()
        if supervisor:
            supervisor.stop()


def xmlrpc_script(folder, method):
    script = os.path.join(folder, "rpc-%s.lua" % method)
    with open(script, "w") as f:
        f.write('wrk.method = "POST"\nwrk.headers["Content-Type"] = "text/xml"\n'
                'wrk.body = "<?xml version=\\"1.0\\"?><methodCall><methodName>'
                'supervisor.%s</methodName><params></params></methodCall>"\n' % method)
    return script


def part_health(args, work):
    """GET /v1/health by wrk with --health-connections connections, each
    closed after its reply, against supervisord's getState the same way:
    requests per second and CPU per request of each server."""
    if not shutil.which("wrk"):
        print("health: wrk is missing (apt-get install wrk); skipped")
        return
    connections = args.health_connections
    print("health, %d concurrent connections, each closed after its reply:" % connections)
    programs = []
    supervisor = None
    try:
        for binary in programs_of(args):
            program = Program(binary, [service_record(i, 3000 + i, False) for i in range(50)], work)
            program.start()
            program.wait_ready()
            programs.append((binary, program))
        script = None
        if have_supervisord(args):
            supervisor = Supervisord([("p%02d" % i, "sleep 1000000", True, []) for i in range(50)], work)
            supervisor.start(50)
            script = xmlrpc_script(supervisor.folder, "getState")
        figures = {binary: ([], []) for binary, _ in programs}
        theirs = ([], [])
        for _ in range(args.rounds):
            for binary, program in programs:
                cpu = cpu_seconds(program.process.pid)
                rate, bad = wrk("http://127.0.0.1:%d/v1/health" % program.port, args.list_seconds,
                                connections=connections)
                cpu = cpu_seconds(program.process.pid) - cpu
                per = cpu / max(1, rate * args.list_seconds) * 1e6
                figures[binary][0].append(rate)
                figures[binary][1].append(per)
                print("  %s: %.0f/s, %.0f µs of CPU per request %s" % (label_of(binary, args), rate, per, " ".join(bad)))
            if supervisor:
                cpu = cpu_seconds(supervisor.process.pid)
                rate, bad = wrk("http://127.0.0.1:%d/RPC2" % supervisor.port, args.list_seconds, script,
                                connections=connections)
                cpu = cpu_seconds(supervisor.process.pid) - cpu
                per = cpu / max(1, rate * args.list_seconds) * 1e6
                theirs[0].append(rate)
                theirs[1].append(per)
                print("  supervisord getState: %.0f/s, %.0f µs of CPU per request %s" % (rate, per, " ".join(bad)))
        line = "health, %d connections: " % connections + "; ".join(
            "%s %.0f/s (%.0f µs CPU each%s)" % (label_of(b, args), median(r), median(c),
                                                ", %.2f× supervisord's getState" % (median(r) / median(theirs[0]))
                                                if theirs[0] else "")
            for b, (r, c) in figures.items())
        if theirs[0]:
            line += "; supervisord getState %.0f/s (%.0f µs CPU each)" % (median(theirs[0]), median(theirs[1]))
        print(line + " (medians of %d)" % args.rounds)
    finally:
        for _, program in programs:
            program.stop()
        if supervisor:
            supervisor.stop()


def write_lines(path, count):
    with open(path, "w") as f:
        for i in range(1, count + 1):
            f.write("2026-12-13T15:00:00.000Z INFO request %d handled path=/api/items/%d status=200 took=3ms\n"
                    % (i, i % 977))


def last_line(count):
    return "2026-12-13T15:00:00.000Z INFO request %d handled path=/api/items/%d status=200 took=3ms" % (
        count, count % 977)


def start_profiler(command, program, part="live"):
    """Runs a profiler (e.g. "perf record -g -o {part}.data -p {pid}") on the
    program while lines flow; {part} names what is measured."""
    if not command:
        return None
    return subprocess.Popen(shlex.split(command.replace("{pid}", str(program.process.pid)).replace("{part}", part)))


def stop_profiler(profiler):
    if profiler:
        profiler.send_signal(signal.SIGINT)
        profiler.wait()


def keeper_program(binary):
    keeper = os.path.join(os.path.dirname(binary), "zorla-varuv-output")
    if not os.access(keeper, os.X_OK):
        raise RuntimeError("no keeper program at " + keeper)
    return keeper


def capture_program_once(args, binary, work, lines_file, stdout, control):
    service = service_record(0, 0, False, name="writer")
    program = Program(binary, [service], work)
    if args.capture_without_rules:
        without_rules(program)
    go = os.path.join(program.home, "go")
    writer = keeper = None
    try:
        # What a former run would have left: the service's process writing
        # into its keeper, and the record that names it.
        os.makedirs(program.output_folder, mode=0o700)
        stem = os.path.join(program.output_folder, service["id"])
        # With the service's mark, as the program's own start gives it: a
        # process without it is not taken up as the service's.
        writer = subprocess.Popen(["sh", "-c", 'while [ ! -e "$1" ]; do sleep 0.01; done; exec cat "$2"', "sh",
                                   go, lines_file], stdout=subprocess.PIPE, start_new_session=True,
                                  env=dict(os.environ, ZORLA_VARUV_SERVICE=service["id"]))
        # Files as large as the whole output: a `cat` writes far faster than
        # any reader, and with the usual bound most of it would be dropped
        # (counted, not read), which is not what this measures.
        keeper = subprocess.Popen([keeper_program(binary), stem + ".log",
                                   str(max(4 * 1024 * 1024, os.path.getsize(lines_file)))],
                                  stdin=writer.stdout)
        writer.stdout.close()
        wait_until(lambda: os.path.exists(stem + ".log"), 10)
        with open("/proc/%d/stat" % writer.pid) as f:
            start_time = f.read().rsplit(")", 1)[1].split()[19]
        with open(stem + ".pid", "w") as f:
            f.write("%d %s\n" % (writer.pid, start_time))
        program.start(stdout)
        program.wait_ready()
        expected = last_line(args.capture_lines)
        # The last few: a note of dropped output may come after the last line.
        path = "/v1/logs/writer?limit=8"

        def arrived():
            status, body = http_get(program.port, path)
            logs = json.loads(body).get("logs", []) if status == 200 else []
            return any(entry["message"] == expected for entry in logs)

        profiler = start_profiler(args.profile, program, "kept-" + stdout)
        probes = WindowProbes(program.port, "writer", control, watched=program.process.pid)
        probes.start()
        cpu = cpu_seconds(program.process.pid)
        main_before = run_figures(program.process.pid)
        begin = time.monotonic()
        open(go, "w").close()
        looks = CountedCalls(arrived)
        if not wait_until(looks, 1800, 0.02):
            raise RuntimeError("the last line never reached the store")
        seconds = time.monotonic() - begin
        cpu = cpu_seconds(program.process.pid) - cpu
        main = main_thread_text(main_before, run_figures(program.process.pid), seconds, args.capture_lines)
        probes.stop()
        stop_profiler(profiler)
        if args.probe_times:
            probes.keep(args.probe_times, program.process.pid, "kept-" + stdout)
        answers_cpu = (probes.program_answers() + looks.calls) * answer_cpu(program, "writer")
        status, body = http_get(program.port, "/v1/logs/writer?limit=2000")
        if any("dropped" in entry["message"] for entry in json.loads(body).get("logs", [])):
            print("  (the program dropped some of the output: the figure is not of reading alone)")
        writer.wait()
        keeper_cpu = os.wait4(keeper.pid, 0)[2]
        keeper.returncode = 0
        return (args.capture_lines / seconds, cpu, keeper_cpu.ru_utime + keeper_cpu.ru_stime,
                probes.figures(), program.stdout_bytes(), answers_cpu, main, probes.waits())
    finally:
        for process in (writer, keeper):
            kill_process(process)
        program.stop()


def capture_supervisord_once(args, work, lines_file):
    folder = tempfile.mkdtemp(prefix="capture-", dir=work)
    go = os.path.join(folder, "go")
    log = os.path.join(folder, "writer.log")
    command = "sh -c 'while [ ! -e %s ]; do sleep 0.01; done; exec cat %s'" % (go, lines_file)
    supervisor = Supervisord([("writer", command, True, ["stdout_logfile=" + log, "stdout_logfile_maxbytes=0"])],
                             work)
    try:
        supervisor.start(1)
        size = os.path.getsize(lines_file)
        cpu = cpu_seconds(supervisor.process.pid)
        begin = time.monotonic()
        open(go, "w").close()
        if not wait_until(lambda: os.path.getsize(log) >= size, 600, 0.02):
            raise RuntimeError("supervisord never wrote every line")
        seconds = time.monotonic() - begin
        cpu = cpu_seconds(supervisor.process.pid) - cpu
        return args.capture_lines / seconds, cpu
    finally:
        supervisor.stop()
        shutil.rmtree(folder, ignore_errors=True)


class Pm2:
    """A pm2 daemon of its own (PM2_HOME in a private folder)."""

    def __init__(self, work):
        self.home = tempfile.mkdtemp(prefix="pm2-", dir=work)
        self.env = dict(os.environ, PM2_HOME=self.home)

    def run(self, *words):
        subprocess.run(["pm2"] + list(words), env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True, timeout=120)

    def daemon_pid(self):
        with open(os.path.join(self.home, "pm2.pid")) as f:
            return int(f.read().strip())

    def stop(self):
        try:
            self.run("kill")
        except (subprocess.SubprocessError, OSError):
            pass
        shutil.rmtree(self.home, ignore_errors=True)


def have_pm2(args):
    return not args.no_pm2 and shutil.which("pm2") is not None


def capture_pm2_once(args, work, lines_file):
    """pm2 starts the same `cat` (no rules: pm2 has none) and writes its
    output to its log file; the daemon's CPU is counted."""
    pm2 = Pm2(work)
    go = os.path.join(pm2.home, "go")
    log = os.path.join(pm2.home, "writer-out.log")
    try:
        pm2.run("start", "/bin/sh", "--name", "writer", "--no-autorestart", "--interpreter", "none",
                "--output", log, "--error", os.path.join(pm2.home, "writer-err.log"), "--",
                "-c", 'while [ ! -e "%s" ]; do sleep 0.01; done; exec cat "%s"' % (go, lines_file))
        daemon = pm2.daemon_pid()
        wait_until(lambda: os.path.exists(log), 30)
        size = os.path.getsize(lines_file)
        cpu = cpu_seconds(daemon)
        begin = time.monotonic()
        open(go, "w").close()
        # Some versions lose the end of an output whose writer has ended
        # (a write after its stream closed): then the log stops growing
        # short of the whole, and the time is until its last growth.
        grown = {"size": 0, "at": begin}

        def written():
            now, current = time.monotonic(), os.path.getsize(log)
            if current != grown["size"]:
                grown.update(size=current, at=now)
            return current >= size or (current > 0 and now - grown["at"] > 3)

        if not wait_until(written, 600, 0.02):
            raise RuntimeError("pm2 never wrote every line")
        seconds = (time.monotonic() if grown["size"] >= size else grown["at"]) - begin
        if grown["size"] < size:
            print("  (pm2 lost the last %d of %d bytes)" % (size - grown["size"], size))
        return args.capture_lines / seconds, cpu_seconds(daemon) - cpu
    finally:
        pm2.stop()


def capture_followed_once(args, binary, work, lines_file, stdout, control):
    """A service's log file, followed by name: the lines appended to it by
    `cat`, until the last one is in the store."""
    service = service_record(0, 0, False, name="writer")
    program = Program(binary, [service], work)
    log = os.path.join(program.home, "writer.log")
    open(log, "w").close()
    service["logFilePath"] = log
    with open(program.home + "/config/ZorlaDaziv/services.json", "w") as f:
        json.dump([service], f)
    if args.capture_without_rules:
        without_rules(program)
    try:
        program.start(stdout)
        program.wait_ready()
        expected = last_line(args.capture_lines)

        def arrived():
            status, body = http_get(program.port, "/v1/logs/writer?limit=8")
            logs = json.loads(body).get("logs", []) if status == 200 else []
            return any(entry["message"] == expected for entry in logs)

        profiler = start_profiler(args.profile, program, "followed-" + stdout)
        probes = WindowProbes(program.port, "writer", control, watched=program.process.pid)
        probes.start()
        cpu = cpu_seconds(program.process.pid)
        main_before = run_figures(program.process.pid)
        begin = time.monotonic()
        with open(log, "ab") as out:
            subprocess.run(["cat", lines_file], stdout=out, check=True)
        looks = CountedCalls(arrived)
        if not wait_until(looks, 1800, 0.02):
            raise RuntimeError("the last line of the followed file never reached the store")
        seconds = time.monotonic() - begin
        cpu = cpu_seconds(program.process.pid) - cpu
        main = main_thread_text(main_before, run_figures(program.process.pid), seconds, args.capture_lines)
        probes.stop()
        stop_profiler(profiler)
        if args.probe_times:
            probes.keep(args.probe_times, program.process.pid, "followed-" + stdout)
        answers_cpu = (probes.program_answers() + looks.calls) * answer_cpu(program, "writer")
        return (args.capture_lines / seconds, cpu, probes.figures(), program.stdout_bytes(), answers_cpu, main,
                probes.waits())
    finally:
        program.stop()


def without_rules(program):
    # No rules, and none seeded at launch either.
    with open(program.home + "/config/ZorlaDaziv/stream-rules.json", "w") as f:
        f.write("[]\n")
    with open(program.home + "/config/ZorlaDaziv/settings.ini", "a") as f:
        f.write("defaultStreamRulesV2Seeded=true\n")


def line_count(text):
    """A count of lines: 1000000, 1M or 500k."""
    text = text.strip()
    scale = {"k": 1000, "m": 1000000}.get(text[-1:].lower(), 1)
    return int(float(text[:-1] if scale > 1 else text) * scale)


def part_capture(args, work):
    """Each of --capture-lines in turn; with more than one, each count's CPU
    per million lines beside the first's (medians)."""
    costs = {}
    for count in args.capture_counts:
        args.capture_lines = count
        costs[count] = capture_count(args, work)
        os.remove(os.path.join(work, "lines.txt"))
    if len(args.capture_counts) < 2:
        return
    first = args.capture_counts[0]
    for key in costs[first]:
        binary, setup, path = key
        print("cost per line, %s, stdout to %s, %s: %s CPU s per million lines (the API's answers meanwhile left out)"
              % (label_of(binary, args), setup, path,
                 ", ".join("%.2f at %s lines%s" % (costs[c][key], "{:,}".format(c),
                                                    " (%.0f %% of the first)" % (costs[c][key] / costs[first][key] * 100)
                                                    if c != first else "")
                           for c in args.capture_counts)))


def capture_count(args, work):
    """The lines through both capture paths, with the program's standard
    output going to each of --stdout in turn (the same round side by side):
    rates, CPU per million lines, and the longest API answers beside a
    control responder's in the same window. Gives the median CPU seconds
    per million lines by (program, stdout, path)."""
    lines_file = os.path.join(work, "lines.txt")
    write_lines(lines_file, args.capture_lines)
    millions = args.capture_lines / 1e6
    rules = "without rules" if args.capture_without_rules else "with the shipped rules"
    setups = [s.strip() for s in args.stdout.split(",") if s.strip()]
    print("capture of %d lines, %s, standard output to %s:" % (args.capture_lines, rules, ", ".join(setups)))
    keys = [(b, setup) for b in programs_of(args) for setup in setups]
    kept = {k: [] for k in keys}
    followed = {k: [] for k in keys}
    beyond = {k: [] for k in keys}
    # The followed file's longest answer beyond the control's, less the
    # main thread's wait for a core during it: what the program itself held.
    followed_own = {k: [] for k in keys}
    costs = {(b, setup, path): [] for b, setup in keys for path in ("kept", "followed")}
    theirs, pm2s, pm2_costs = [], [], []
    control = ControlResponder()
    try:
        for _ in range(args.rounds):
            for binary, setup in keys:
                name = "%s, stdout to %s" % (label_of(binary, args), setup)
                rate, cpu, keeper_cpu, window, written, answers_cpu, main, waits = capture_program_once(
                    args, binary, work, lines_file, setup, control)
                kept[(binary, setup)].append(rate)
                costs[(binary, setup, "kept")].append((cpu - answers_cpu) / millions)
                beyond[(binary, setup)].append(max(window["health"][0], window["logs"][0]) - window["control"][0])
                print("  %s, kept output: %.0f lines/s, %.2f CPU s per million lines (%.2f of them the API's answers;"
                      " and %.2f in its keeper), %s%s; %s; %s; load %s"
                      % (name, rate, cpu / millions, answers_cpu / millions, keeper_cpu / millions, main,
                         ", %.0f MB of console text" % (written / 1e6) if setup == "file" else "",
                         window_text(window), waits_text(waits, window), load_text()))
                rate, cpu, window, written, answers_cpu, main, waits = capture_followed_once(
                    args, binary, work, lines_file, setup, control)
                followed[(binary, setup)].append(rate)
                costs[(binary, setup, "followed")].append((cpu - answers_cpu) / millions)
                beyond[(binary, setup)].append(max(window["health"][0], window["logs"][0]) - window["control"][0])
                followed_own[(binary, setup)].append(max(waits["health"][0], waits["logs"][0]) - window["control"][0])
                print("  %s, followed file: %.0f lines/s, %.2f CPU s per million lines (%.2f of them the API's"
                      " answers), %s%s; %s; %s; load %s"
                      % (name, rate, cpu / millions, answers_cpu / millions, main,
                         ", %.0f MB of console text" % (written / 1e6) if setup == "file" else "",
                         window_text(window), waits_text(waits, window), load_text()))
            if have_pm2(args):
                rate, cpu = capture_pm2_once(args, work, lines_file)
                pm2s.append(rate)
                pm2_costs.append(cpu / millions)
                print("  pm2: %.0f lines/s, %.2f CPU s per million lines" % (rate, cpu / millions))
            if have_supervisord(args):
                rate, cpu = capture_supervisord_once(args, work, lines_file)
                theirs.append(rate)
                print("  supervisord: %.0f lines/s, %.2f CPU s per million lines" % (rate, cpu / millions))
    finally:
        control.stop()
    for binary in programs_of(args):
        for setup in setups:
            key = (binary, setup)
            line = "capture, %s, stdout to %s: kept output %.0f lines/s" % (label_of(binary, args), setup,
                                                                            median(kept[key]))
            if setup != setups[0]:
                base = (binary, setups[0])
                line += " (%.0f %% of stdout to %s)" % (median(kept[key]) / median(kept[base]) * 100, setups[0])
            elif pm2s:
                line += " (%.2f× pm2's %.0f)" % (median(kept[key]) / median(pm2s), median(pm2s))
            line += ", followed file %.0f lines/s" % median(followed[key])
            if setup != setups[0]:
                line += " (%.0f %%)" % (median(followed[key]) / median(followed[(binary, setups[0])]) * 100)
            line += "; kept %.2f of the followed rate" % (median(kept[key]) / median(followed[key]))
            kept_cost = median(costs[(binary, setup, "kept")])
            line += ", %.2f CPU s per million kept lines" % kept_cost
            if pm2_costs:
                line += " (%.1f× pm2's %.2f)" % (kept_cost / median(pm2_costs), median(pm2_costs))
            line += ", longest API answer %.1f ms beyond the control's" % max(beyond[key])
            line += (" (followed file, less the main thread's wait for a core: %.1f ms)"
                     % max(followed_own[key]))
            if theirs and setup == setups[0]:
                line += "; supervisord %.0f lines/s" % median(theirs)
            print(line + " (medians of %d)" % args.rounds)
    return {key: median(values) for key, values in costs.items()}


# --- live logs -----------------------------------------------------------

LIVE_WRITER = r"""
import os, sys, time
go, rate, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
ask = os.environ.get("BENCH_ASK")
while not os.path.exists(go):
    if ask and os.path.exists(ask):
        os.write(1, b"taken up\n")
        ask = None
    time.sleep(0.01)
total = int(rate * seconds)
sent = 0
begin = time.monotonic_ns()
while sent < total:
    now = time.monotonic_ns()
    due = min(total, (now - begin) * rate // 1000000000)
    if due > sent:
        os.write(1, b"".join(b"%d INFO GET /api/users/%d 200 12ms req=%x\n" % (now, i, i * 7919)
                             for i in range(sent, due)))
        sent = due
    time.sleep(0.0005)
os.write(1, b"%d INFO live-end\n" % time.monotonic_ns())
time.sleep(100000)
"""


def live_client(port, request, events, give_up, conn):
    """One client of a live log: reads until the end line, taking each line's
    write time (the first word of its text) from every event it decodes.
    `events`: "sse" (the program's stream, JSON in each event) or "lines"
    (plain text); `give_up`: a shared monotonic time after which it stops
    waiting (0: not yet set). Sends back (lags in ns as bytes, lines, cut,
    gave up, CPU seconds used while reading)."""
    import array
    lags = array.array("q")
    lines = 0
    skipped = 0
    cut = True
    gave_up = False
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            s.settimeout(1)
            s.sendall(request)
            conn.send("connected")
            cpu = time.process_time()
            pending = b""
            head = False
            separator = b"\n\n" if events == "sse" else b"\n"
            finished = False
            while not finished:
                # 64 KiB: a larger buffer is mapped and unmapped by each call.
                try:
                    chunk = s.recv(65536)
                except socket.timeout:
                    chunk = None
                if chunk is None and give_up.value and time.monotonic() > give_up.value:
                    gave_up, cut = True, False
                    break
                if chunk is None:
                    continue
                if not chunk:
                    break
                now = time.monotonic_ns()
                pending += chunk
                if not head:
                    at = pending.find(b"\r\n\r\n")
                    if at < 0:
                        continue
                    head = True
                    pending = pending[at + 4:]
                # Whole events only; the rest waits for the next read. The
                # events of one read are decoded by one call, as a JSON array.
                pieces = pending.split(separator)
                pending = pieces.pop()
                if events == "sse":
                    texts = [event["message"] for event in json.loads(
                        b"[" + b",".join(piece[piece.index(b"data: ") + 6:] for piece in pieces) + b"]")]
                else:
                    texts = [piece.decode() for piece in pieces]
                for text in texts:
                    written, _, rest = text.partition(" ")
                    if not written.isdigit():
                        continue  # a line from before the run
                    if rest.startswith("log entries skipped"):
                        skipped += int(written)  # the stream fell too far behind
                        continue
                    if rest == "INFO live-end":
                        finished = True
                        cut = False
                        break
                    lags.append(now - int(written))
                    lines += 1
    except OSError:
        pass
    conn.send((lags.tobytes(), lines, cut, gave_up, time.process_time() - cpu, skipped))


class LiveClients:
    """`count` client processes on one live log."""

    def __init__(self, port, request, events, count):
        import multiprocessing
        context = multiprocessing.get_context("fork")
        self.give_up = context.Value("d", 0.0, lock=False)
        self.pipes, self.processes = [], []
        for _ in range(count):
            ours, theirs = context.Pipe()
            process = context.Process(target=live_client, args=(port, request, events, self.give_up, theirs),
                                      daemon=True)
            process.start()
            self.pipes.append(ours)
            self.processes.append(process)
        for pipe in self.pipes:
            if not pipe.poll(30) or pipe.recv() != "connected":
                raise RuntimeError("a live log client did not connect")

    def wait(self, timeout):
        """Until every client has read the end line, was cut or, `timeout`
        seconds on, gave up: (lags, lines each, cut, gave up, the clients'
        CPU seconds)."""
        import array
        lags, lines, cut, gave_up, cpu, skipped = array.array("q"), [], 0, 0, 0.0, 0
        self.give_up.value = time.monotonic() + timeout
        for pipe in self.pipes:
            if not pipe.poll(timeout + 30):
                raise RuntimeError("a live log client never answered")
            raw, count, was_cut, stopped, used, missed = pipe.recv()
            cpu += used
            skipped += missed
            lags.frombytes(raw)
            lines.append(count)
            cut += 1 if was_cut else 0
            gave_up += 1 if stopped else 0
        for process in self.processes:
            process.join(10)
        return sorted(lags), lines, cut, gave_up, cpu, skipped

    def stop(self):
        for process in self.processes:
            if process.is_alive():
                process.kill()
                process.join()


def cpu_pressure():
    """The share of the last 10 s in which some runnable task waited for a CPU."""
    try:
        with open("/proc/pressure/cpu") as f:
            return float(f.readline().split()[1].split("=")[1])
    except (OSError, IndexError, ValueError):
        return float("nan")


def live_report(name, result, expected, cpu):
    lags, lines, cut, gave_up, clients_cpu, skipped = result

    def at(p):
        return lags[min(len(lags) - 1, int(len(lags) * p))] / 1e6 if lags else float("nan")

    print("  %s: lag p50 %.1f ms, p95 %.1f ms, max %.1f ms; %d of %d clients cut%s, lines per client %s of %d;"
          "%s %.1f µs of CPU per line (each client %.1f µs); CPU pressure %.0f %%"
          % (name, at(0.5), at(0.95), lags[-1] / 1e6 if lags else float("nan"), cut, len(lines),
             ", %d gave up waiting (the lags leave out what never came)" % gave_up if gave_up else "",
             "all" if all(n == expected for n in lines) else "/".join(map(str, lines)), expected,
             " %d told skipped (fell too far behind);" % skipped if skipped else "",
             cpu / expected * 1e6, clients_cpu / len(lines) / expected * 1e6, cpu_pressure()))
    return at(0.5), cpu / expected * 1e6, cut


def live_program_once(args, binary, work):
    service = service_record(0, 0, False, name="writer")
    program = Program(binary, [service], work)
    if args.live_no_rules:
        # No rule file would be one of shipped rules.
        with open(program.home + "/config/ZorlaDaziv/stream-rules.json", "w") as f:
            f.write("[]")
        with open(program.home + "/config/ZorlaDaziv/settings.ini", "a") as f:
            f.write("defaultStreamRulesV2Seeded=true\n")
    go = os.path.join(program.home, "go")
    writer = keeper = clients = None
    total = int(args.live_rate * args.live_seconds)
    try:
        # A started service: its process writing into its keeper, and the
        # record that names it, taken up at launch.
        os.makedirs(program.output_folder, mode=0o700)
        stem = os.path.join(program.output_folder, service["id"])
        writer = subprocess.Popen([sys.executable, "-c", LIVE_WRITER, go, str(args.live_rate), str(args.live_seconds)],
                                  stdout=subprocess.PIPE, start_new_session=True,
                                  env=marked(service, os.path.join(program.home, "ask")))
        keeper = subprocess.Popen([keeper_program(binary), stem + ".log", str(64 * 1024 * 1024)],
                                  stdin=writer.stdout)
        writer.stdout.close()
        wait_until(lambda: os.path.exists(stem + ".log"), 10)
        with open("/proc/%d/stat" % writer.pid) as f:
            start_time = f.read().rsplit(")", 1)[1].split()[19]
        with open(stem + ".pid", "w") as f:
            f.write("%d %s\n" % (writer.pid, start_time))
        program.start()
        program.wait_ready()
        check_taken_up(program, [service], os.path.join(program.home, "ask"))
        request = ("GET /v1/logs/writer/stream HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % program.port).encode()
        clients = LiveClients(program.port, request, "sse", args.live_clients)
        time.sleep(1)
        profiler = start_profiler(args.profile, program)
        cpu = cpu_seconds(program.process.pid)
        open(go, "w").close()
        result = clients.wait(args.live_seconds + 60)
        cpu = cpu_seconds(program.process.pid) - cpu
        stop_profiler(profiler)
        return live_report(label_of(binary, args), result, total, cpu)
    finally:
        if clients:
            clients.stop()
        for process in (writer, keeper):
            kill_process(process)
        program.stop()


def live_supervisord_once(args, work):
    folder = tempfile.mkdtemp(prefix="live-", dir=work)
    go = os.path.join(folder, "go")
    script = os.path.join(folder, "writer.py")
    with open(script, "w") as f:
        f.write(LIVE_WRITER)
    log = os.path.join(folder, "writer.log")
    command = "%s %s %s %d %s" % (sys.executable, script, go, args.live_rate, args.live_seconds)
    supervisor = Supervisord([("writer", command, True, ["stdout_logfile=" + log, "stdout_logfile_maxbytes=0"])],
                             work)
    clients = None
    total = int(args.live_rate * args.live_seconds)
    try:
        supervisor.start(1)
        wait_until(lambda: os.path.exists(log), 10)
        # What `supervisorctl tail -f` asks for.
        request = b"GET /logtail/writer/stdout HTTP/1.0\r\n\r\n"
        clients = LiveClients(supervisor.port, request, "lines", args.live_clients)
        time.sleep(1)
        cpu = cpu_seconds(supervisor.process.pid)
        open(go, "w").close()
        result = clients.wait(args.live_seconds + 60)
        cpu = cpu_seconds(supervisor.process.pid) - cpu
        return live_report("supervisord", result, total, cpu)
    finally:
        if clients:
            clients.stop()
        supervisor.stop()
        shutil.rmtree(folder, ignore_errors=True)


def part_live(args, work):
    """A started service writes --live-rate lines a second for --live-seconds,
    each line beginning with the moment it was written; --live-clients
    clients follow its live log, decode every event and note how late each
    line reached them."""
    # A stop from outside still ends the service and the clients.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    print("live logs, %d lines/s for %gs, %d clients:" % (args.live_rate, args.live_seconds, args.live_clients))
    ours = {b: [] for b in programs_of(args)}
    theirs = []
    for _ in range(args.rounds):
        for binary in programs_of(args):
            ours[binary].append(live_program_once(args, binary, work))
        if have_supervisord(args):
            theirs.append(live_supervisord_once(args, work))
    line = "live logs: " + "; ".join(
        "%s lag p50 %.1f ms, %.1f µs CPU per line, %d clients cut in all" % (
            label_of(b, args), median([o[0] for o in runs]), median([o[1] for o in runs]), sum(o[2] for o in runs))
        for b, runs in ours.items())
    if theirs:
        line += "; supervisord's tail %.1f ms, %.1f µs CPU per line, %d cut" % (
            median([t[0] for t in theirs]), median([t[1] for t in theirs]), sum(t[2] for t in theirs))
    print(line + " (medians of %d)" % args.rounds)


# --- flood ---------------------------------------------------------------

class FolderSampler:
    """The peak of what a folder holds on the disk, looked at every few ms:
    the files' sizes and blocks, and the blocks of files deleted from it that
    the given processes still hold open (they stay on the disk until closed)."""

    def __init__(self, folder, pids):
        self.folder = folder
        self.pids = pids
        self.peak_size = self.peak_blocks = self.peak_deleted = self.peak_all = 0
        self.peak_by_pid = {}
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.thread.join()

    def held(self, seen):
        """Adds the files deleted from the folder that the processes still
        hold open to `seen` ({(device, inode): blocks}); the peak per process."""
        for pid in self.pids:
            mine = 0
            try:
                fds = os.listdir("/proc/%d/fd" % pid)
            except OSError:
                continue
            for fd in fds:
                link = "/proc/%d/fd/%s" % (pid, fd)
                try:
                    target = os.readlink(link)
                    if target.startswith(self.folder) and target.endswith(" (deleted)"):
                        info = os.stat(link)
                        seen[(info.st_dev, info.st_ino)] = info.st_blocks * 512
                        mine += info.st_blocks * 512
                except OSError:
                    pass
            self.peak_by_pid[pid] = max(self.peak_by_pid.get(pid, 0), mine)

    def look(self):
        """The files in the folder: ({(device, inode): blocks}, size, blocks)."""
        size = blocks = 0
        seen = {}
        try:
            with os.scandir(self.folder) as entries:
                for entry in entries:
                    try:
                        info = entry.stat(follow_symlinks=False)
                    except OSError:
                        continue
                    size += info.st_size
                    blocks += info.st_blocks * 512
                    seen[(info.st_dev, info.st_ino)] = info.st_blocks * 512
        except OSError:
            pass
        return seen, size, blocks

    def run(self):
        while not self.stopping.is_set():
            seen, size, blocks = self.look()
            in_folder = dict(seen)
            self.held(seen)
            # A look is not one moment: a keeper that rotated meanwhile (under
            # a flood every few ms) would have its files counted as they were
            # before and after at once. Such a look counts for nothing.
            if set(self.look()[0]) == set(in_folder):
                deleted = sum(b for key, b in seen.items() if key not in in_folder)
                self.peak_size = max(self.peak_size, size)
                self.peak_blocks = max(self.peak_blocks, blocks)
                self.peak_deleted = max(self.peak_deleted, deleted)
                self.peak_all = max(self.peak_all, sum(seen.values()))
            time.sleep(0.002)


def flood_program_once(args, binary, work, control):
    service = service_record(0, 0, False, name="flood")
    program = Program(binary, [service], work)
    writer = keeper = sampler = probes = None
    bytes_per_file = 4 * 1024 * 1024
    try:
        # A started service (as a former run leaves it, taken up at launch):
        # `yes` writing into its keeper.
        os.makedirs(program.output_folder, mode=0o700)
        stem = os.path.join(program.output_folder, service["id"])
        go = os.path.join(program.home, "go")
        ask = os.path.join(program.home, "ask")
        writer = subprocess.Popen(["sh", "-c", 'while [ ! -e "$1" ]; do if [ -n "$BENCH_ASK" ] && [ -e "$BENCH_ASK" ];'
                                   ' then echo "taken up"; BENCH_ASK=; fi; sleep 0.01; done; exec yes', "sh", go],
                                  stdout=subprocess.PIPE, start_new_session=True, env=marked(service, ask))
        keeper = subprocess.Popen([keeper_program(binary), stem + ".log", str(bytes_per_file)], stdin=writer.stdout)
        writer.stdout.close()
        wait_until(lambda: os.path.exists(stem + ".log"), 10)
        with open("/proc/%d/stat" % writer.pid) as f:
            start_time = f.read().rsplit(")", 1)[1].split()[19]
        with open(stem + ".pid", "w") as f:
            f.write("%d %s\n" % (writer.pid, start_time))
        program.start(args.flood_stdout)
        program.wait_ready()
        check_taken_up(program, [service], ask)
        sampler = FolderSampler(program.output_folder, [program.process.pid, keeper.pid])
        probes = WindowProbes(program.port, "flood", control)
        sampler.start()
        probes.start()
        cpu = cpu_seconds(program.process.pid)
        open(go, "w").close()
        time.sleep(args.flood_seconds)
        cpu = cpu_seconds(program.process.pid) - cpu
        probes.stop()
        sampler.stop()
        print("    /v1/health, times from the flood's start: %s" % probes.probes["health"].report())
        return probes.figures(), sampler, cpu
    finally:
        if probes:
            for probe in probes.probes.values():
                probe.stopping.set()
        if sampler:
            sampler.stopping.set()
        for process in (writer, keeper):
            kill_process(process)
        program.stop()


def part_flood(args, work):
    """A started service floods its output (`yes`) for --flood-seconds while
    /v1/health, /v1/logs and a control responder are asked every few ms: the
    answers beside the control's, and the peak of what the service's output
    folder holds on the disk beside the keeper's bound (two files and one
    read block)."""
    bound = 2 * 4 * 1024 * 1024 + 65536
    print("flood: `yes` for %gs from a started service, standard output to %s:"
          % (args.flood_seconds, args.flood_stdout))
    results = {b: [] for b in programs_of(args)}
    control = ControlResponder()
    try:
        for _ in range(args.rounds):
            for binary in programs_of(args):
                window, sampler, cpu = flood_program_once(args, binary, work, control)
                results[binary].append((window, sampler.peak_all, cpu))
                print("  %s: %s; output folder peak %.2f MiB on the disk (files %.2f MiB by size, %.2f MiB by"
                      " blocks, deleted but open %.2f MiB; bound %.2f MiB); CPU %.1f s"
                      % (label_of(binary, args), window_text(window), sampler.peak_all / 2**20,
                         sampler.peak_size / 2**20, sampler.peak_blocks / 2**20, sampler.peak_deleted / 2**20,
                         bound / 2**20, cpu))
                print("    deleted but held open, peak by process (bytes): %s" % sampler.peak_by_pid)
    finally:
        control.stop()
    for binary, runs in results.items():
        print("flood, %s: longest /v1/health %.1f ms, /v1/logs %.1f ms, control %.1f ms (worst of %d); p50 %.1f ms"
              " (control %.1f ms); output folder peak %.2f MiB (bound %.2f MiB); CPU %s s"
              % (label_of(binary, args), max(w["health"][0] for w, _, _ in runs),
                 max(w["logs"][0] for w, _, _ in runs), max(w["control"][0] for w, _, _ in runs), len(runs),
                 median([w["health"][1] for w, _, _ in runs]), median([w["control"][1] for w, _, _ in runs]),
                 max(p for _, p, _ in runs) / 2**20, bound / 2**20, range_text([c for _, _, c in runs], "%.1f")))
    if args.baseline:
        ours = [c for _, _, c in results[args.program]]
        theirs = [c for _, _, c in results[args.baseline]]
        print("flood CPU: %s s against the build before's %s s (%.2f×, medians)"
              % (range_text(ours, "%.1f"), range_text(theirs, "%.1f"), median(ours) / median(theirs)))


# --- Start All and Stop All ------------------------------------------------

# Run by the system's Python, which has the accessibility bindings: presses
# the accessible whose name ends with argv[1] in the program whose process
# is argv[2], as a screen reader does; with a third argument "item", the
# menu item of exactly that name. Says "found" first: the press may not
# return while the menu it opens is up.
ATSPI_PRESS = r"""
import sys, time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

suffix, pid = sys.argv[1], int(sys.argv[2])
item = len(sys.argv) > 3 and sys.argv[3] == "item"

def wanted(node):
    name = node.get_name() or ""
    if item:
        return name == suffix and node.get_role() == Atspi.Role.MENU_ITEM
    return name.endswith(suffix)

# An open menu is a window of its own: a menu item is looked for in those
# alone, not through every control of the other windows.
MENUS = (Atspi.Role.MENU, Atspi.Role.POPUP_MENU)

def walk(node, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if item and depth == 1 and node.get_role() not in MENUS:
            return None
        if wanted(node) and node.get_action_iface() is not None:
            return node
        count = node.get_child_count()
    except Exception:
        return None
    for i in range(count):
        try:
            found = walk(node.get_child_at_index(i), depth + 1)
        except Exception:
            found = None
        if found is not None:
            return found
    return None

deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        node = walk(app)
        if node is not None:
            action = node.get_action_iface()
            names = [action.get_action_name(k) for k in range(action.get_n_actions())]
            print("found", flush=True)
            action.do_action(names.index("Press") if "Press" in names else 0)
            sys.exit(0)
    time.sleep(0.5)
print("not found", flush=True)
sys.exit(1)
"""


class Desktop:
    """A private X display with a tray panel and a session bus whose
    accessibility bus is on: the program's popover, driven as a screen
    reader and the keyboard would."""

    def __init__(self, work):
        self.folder = tempfile.mkdtemp(prefix="desktop-", dir=work)
        self.processes = []
        for number in range(90, 130):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
                break
        self.env = dict(os.environ, DISPLAY=":%d" % number, XDG_RUNTIME_DIR=self.folder)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.spawn(["Xvfb", ":%d" % number, "-screen", "0", "1280x800x24", "-nolisten", "tcp"])
        if not wait_until(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number), 20):
            raise RuntimeError("no X display")
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                        "string:ScreenReaderEnabled", "variant:boolean:true"],
                       env=self.env, stdout=subprocess.DEVNULL, check=True, timeout=60)
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                    "--SetDockType", "true", "--transparent", "true", "--alpha", "0", "--tint", "0x808080"])
        if not wait_until(lambda: self.windows("--class", "trayer"), 30, 0.2):
            raise RuntimeError("no tray panel")

    def spawn(self, command, **options):
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def xdotool(self, *words):
        return subprocess.run(["xdotool"] + list(words), env=self.env, capture_output=True, text=True,
                              timeout=30).stdout

    def windows(self, *match):
        return self.xdotool("search", "--onlyvisible", *match).split()

    def geometry(self, window):
        values = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def open_popover(self, program):
        """Clicks the program's tray icon until a larger window of it shows."""
        def windows():
            return [self.geometry(w) for w in self.windows("--classname", "zorla-varuv")]

        for _ in range(3):
            icons = []
            wait_until(lambda: icons.extend(g for g in windows() if g[2] <= 64 and g[3] <= 64) or icons, 60, 0.5)
            if not icons:
                raise RuntimeError("no tray icon of the program")
            x, y, width, height = icons[0]
            time.sleep(1)
            self.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
            if wait_until(lambda: any(g[2] > 64 and g[3] > 64 for g in windows()), 20, 0.3):
                return
        raise RuntimeError("the popover did not open")

    def press(self, program, name, item=False):
        """Presses the accessible of the program named `name` (ending with
        it; with `item`, the menu item of exactly that name) through the
        accessibility bus; the presser, which may not return while a menu it
        opened is up."""
        presser = subprocess.Popen(["/usr/bin/python3", "-c", ATSPI_PRESS, name, str(program.process.pid)]
                                   + (["item"] if item else []),
                                   env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if presser.stdout.readline().strip() != "found":
            kill_process(presser)
            raise RuntimeError("setup did not take effect: no accessible %s named %s%s"
                               % ("menu item" if item else "control", "" if item else "...", name))
        return presser

    def bulk(self, program, name):
        """The popover's bulk menu, then its item `name`, each pressed
        through the accessibility bus (keys sent to the open menu do not
        reach it on every desktop). Gives the monotonic time at which the
        item was found and pressed: the search through the accessibility
        tree before it is no part of what the program did."""
        pressers = [self.press(program, name)]
        try:
            pressers.append(self.press(program, name, item=True))
            return time.monotonic()
        finally:
            time.sleep(0.5)
            for presser in pressers:
                kill_process(presser)

    def stop(self):
        for process in reversed(self.processes):
            kill_process(process)
        shutil.rmtree(self.folder, ignore_errors=True)


def bulk_program_once(args, binary, work, control):
    desktop = Desktop(work)
    services = [service_record(i, free_port(), False, name="bulk-%02d" % i,
                               startCommand="echo started; exec sleep 100000", workingDirectory="~")
                for i in range(args.bulk_services)]
    program = Program(binary, services, work)
    program.env.update({k: desktop.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})
    program.env.pop("QT_QPA_PLATFORM", None)
    results = {}
    try:
        program.start()
        program.wait_ready()
        desktop.open_popover(program)

        for what, suffix, done in (("start all", "Start All Stopped", lambda: kept_records(program) == len(services)),
                                   ("stop all", "Stop All Running", lambda: kept_records(program) == 0)):
            time.sleep(2)
            probes = WindowProbes(program.port, services[0]["name"], control, watched=program.process.pid)
            probes.start()
            time.sleep(0.5)
            children = children_cpu_seconds(program.process.pid)
            begin = desktop.bulk(program, suffix)
            if not wait_until(done, 120, 0.05):
                raise RuntimeError("%s did not finish: %d records" % (what, kept_records(program)))
            seconds = time.monotonic() - begin
            time.sleep(1.0)  # what follows the last one (the ports looked at)
            probes.stop()
            children = children_cpu_seconds(program.process.pid) - children
            if args.probe_times:
                probes.keep(args.probe_times, program.process.pid, "bulk " + what)
            results[what] = (seconds, probes.figures(), probes.waits(), children,
                             probes.probes["health"].long_answers())
        return results
    finally:
        program.stop()
        desktop.stop()


def part_bulk(args, work):
    """Start All and then Stop All of --bulk-services services through the
    popover's bulk menu (pressed through the accessibility bus, its item
    chosen by the keyboard), on a private X display with a tray: the
    longest /v1/health and /v1/logs answers from the press until every
    service's process record is there (gone), and a second after, beside
    a control responder's in the same window."""
    print("bulk: Start All and Stop All of %d services through the popover:" % args.bulk_services)
    results = {b: [] for b in programs_of(args)}
    control = ControlResponder()
    try:
        for _ in range(args.rounds):
            for binary in programs_of(args):
                once = bulk_program_once(args, binary, work, control)
                results[binary].append(once)
                for what, (seconds, window, waits, children, long) in once.items():
                    print("  %s, %s: %.2f s until done; the program's children used %.2f CPU s (%.2f cores over"
                          " the window); %s; %s; load %s"
                          % (label_of(binary, args), what, seconds, children, children / (seconds + 1.0),
                             window_text(window), waits_text(waits, window), load_text()))
                    print("    longest /v1/health answers less the main thread's wait for a core (control's"
                          " longest %.1f ms): %s" % (window["control"][0], long_answers_text(long)))
    finally:
        control.stop()
    for binary, runs in results.items():
        for what in ("start all", "stop all"):
            windows = [run[what][1] for run in runs]
            waits = [run[what][2] for run in runs]
            print("bulk, %s, %s: longest /v1/health %.1f ms, /v1/logs %.1f ms, control %.1f ms (worst of %d):"
                  " %.1f ms beyond the control; less the main thread's wait for a core during each answer:"
                  " %.1f ms beyond the control; %.2f s until done (median); the program's children %.2f CPU s"
                  " (median)"
                  % (label_of(binary, args), what, max(w["health"][0] for w in windows),
                     max(w["logs"][0] for w in windows), max(w["control"][0] for w in windows), len(windows),
                     max(max(w["health"][0], w["logs"][0]) - w["control"][0] for w in windows),
                     max(max(t["health"][0], t["logs"][0]) - w["control"][0] for w, t in zip(windows, waits)),
                     median([run[what][0] for run in runs]), median([run[what][3] for run in runs])))
    if args.baseline:
        for what in ("start all", "stop all"):
            ours = [run[what] for run in results[args.program]]
            theirs = [run[what] for run in results[args.baseline]]
            print("bulk, %s: until done %s s against the build before's %s s (%.2f×); /v1/health less the main"
                  " thread's wait, beyond the control's: %s ms against %s ms"
                  % (what, range_text([r[0] for r in ours], "%.2f"), range_text([r[0] for r in theirs], "%.2f"),
                     median([r[0] for r in ours]) / median([r[0] for r in theirs]),
                     range_text([r[2]["health"][0] - r[1]["control"][0] for r in ours], "%.0f"),
                     range_text([r[2]["health"][0] - r[1]["control"][0] for r in theirs], "%.0f")))


def range_text(values, form):
    """The range of a round's figures, "low–high" (one figure alone)."""
    if not values:
        return "-"
    low, high = min(values), max(values)
    return form % low if low == high else (form + "–" + form) % (low, high)


def long_answers_text(answers):
    return "; ".join("%.0f ms at %.1f s (ran %.0f, waited for a core %.0f, blocked %.0f, on the disk %.0f)"
                     % (duration, at, ran, waited, blocked, disk)
                     for at, duration, ran, waited, blocked, disk in answers) or "-"


# Holds argv[1] loopback sockets open (connected pairs, half of them the
# accepted side) until stdin closes; says "ready" once they are. They end
# with a reset, leaving no TIME_WAIT sockets to the runs after. With argv[2]
# "closing", it closes them at once, each client first: they stay in the
# table, in TIME_WAIT, held by no process.
SOCKET_HOLDER = r"""
import resource, socket, struct, sys
count = int(sys.argv[1])
closing = len(sys.argv) > 2 and sys.argv[2] == "closing"
reset = struct.pack("ii", 1, 0)
resource.setrlimit(resource.RLIMIT_NOFILE, (count + 1024, count + 1024))
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4096)
held = []
while len(held) < count:
    client = socket.create_connection(server.getsockname())
    accepted, _ = server.accept()
    if closing:
        # Only the side that closes first waits in TIME_WAIT.
        client.close()
        accepted.close()
        count -= 1
        continue
    for held_socket in (client, accepted):
        held_socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, reset)
    held += [client, accepted]
print("ready", flush=True)
sys.stdin.read()
"""


class HeldSockets:
    """`count` loopback sockets held open by a process of their own, or with
    `closing`, left closing (TIME_WAIT) by it, held by no process."""

    def __init__(self, count, closing=False):
        self.process = subprocess.Popen([sys.executable, "-c", SOCKET_HOLDER, str(count)]
                                        + (["closing"] if closing else []), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("setup did not take effect: %d sockets could not be held open" % count)

    def stop(self):
        self.process.stdin.close()
        self.process.wait()


class Crowd:
    """`count` idle processes beside the program, each with an environment of
    about 2 KB and three descriptors, as a desktop's browsers, editors and
    language servers are to it: none of them is the program's."""

    def __init__(self, count):
        environment = dict(os.environ, CROWD_PADDING="x" * 2048)
        self.processes = []
        try:
            for _ in range(count):
                self.processes.append(subprocess.Popen(["sleep", "3600"], env=environment, stdin=subprocess.DEVNULL,
                                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                       start_new_session=True))
        except OSError:
            self.stop()
            raise RuntimeError("setup did not take effect: %d processes could not be started" % count)

    def stop(self):
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()
        self.processes = []


def process_count():
    """How many processes /proc lists."""
    return sum(1 for name in os.listdir("/proc") if name.isdigit())


def tcp_table_size():
    """How many sockets /proc/net/tcp and tcp6 list."""
    count = 0
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name) as f:
                count += sum(1 for _ in f) - 1
        except OSError:
            pass
    return count


def sockets_program_once(args, binary, work, held, closing, crowd=0):
    """Two cycles of Start All and Stop All of the listening services: the
    program's own CPU seconds over them (not its services'), and how long
    each Start All took until every service was told running."""
    desktop = Desktop(work)
    services = []
    for i in range(args.socket_services):
        port = free_port()
        services.append(service_record(i, port, False, name="listen-%02d" % i, workingDirectory="~",
                                       startCommand="exec %s -c %s %d" % (sys.executable, shlex.quote(LISTENER), port)))
    program = Program(binary, services, work)
    program.env.update({k: desktop.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})
    program.env.pop("QT_QPA_PLATFORM", None)
    holder = None
    try:
        program.start()
        program.wait_ready()
        desktop.open_popover(program)

        def all_listen():
            return all(port_open(service["port"]) for service in services)

        if held:
            holder = HeldSockets(held, closing)
        if crowd:
            holder = Crowd(crowd)
        table = tcp_table_size()
        processes = process_count()
        time.sleep(2)
        cpu = own_cpu_seconds(program.process.pid)
        starts = []
        for _ in range(2):
            begin = desktop.bulk(program, "Start All Stopped")
            if not wait_until(lambda: kept_records(program) == len(services) and all_listen(), 120, 0.05):
                raise RuntimeError("setup did not take effect: Start All did not start every service")
            starts.append(time.monotonic() - begin)
            # The looks that judge a start go on after it listens.
            time.sleep(3)
            desktop.bulk(program, "Stop All Running")
            if not wait_until(lambda: kept_records(program) == 0, 120, 0.05):
                raise RuntimeError("Stop All did not finish: %d records" % kept_records(program))
            time.sleep(1)
        return own_cpu_seconds(program.process.pid) - cpu, starts, table, processes
    finally:
        if holder:
            holder.stop()
        program.stop()
        desktop.stop()


def part_sockets(args, work):
    """The cycle without the sockets, with them held open by a process, and
    with them closing (TIME_WAIT, in the table but held by no process): a
    held socket is also a descriptor that a look for a listener's process
    reads, a closing one is in the table alone."""
    print("sockets: Start All and Stop All of %d listening services twice, without and with %d loopback sockets"
          " (held open, or closing), and with %d other processes on the machine:"
          % (args.socket_services, args.table_sockets, args.crowd_processes))
    setups = (("none", 0, False, 0), ("held", args.table_sockets, False, 0), ("closing", args.table_sockets, True, 0),
              ("crowd", 0, False, args.crowd_processes))
    figures = {(b, name): [] for b in programs_of(args) for name, _, _, _ in setups}
    processes_seen = {}
    for _ in range(args.rounds):
        for binary in programs_of(args):
            for name, count, closing, crowd in setups:
                cpu, starts, table, processes = sockets_program_once(args, binary, work, count, closing, crowd)
                figures[(binary, name)].append(cpu)
                processes_seen[name] = processes
                print("  %s, %s, %d sockets in the table, %d processes on the machine: CPU %.2f s over the cycle;"
                      " Start All until all listen %s s; load %s"
                      % (label_of(binary, args), name, table, processes, cpu, ", ".join("%.2f" % t for t in starts),
                         load_text()))
                if closing:
                    # Their TIME_WAIT would count in the next run's table.
                    wait_until(lambda: tcp_table_size() < 1000, 120, 1.0)
    for binary in programs_of(args):
        without = figures[(binary, "none")]
        for name in ("held", "closing"):
            print("sockets, %s: CPU over the cycle %s s with %d sockets %s against %s s without (%.2f×, medians)"
                  % (label_of(binary, args), range_text(figures[(binary, name)], "%.2f"), args.table_sockets, name,
                     range_text(without, "%.2f"), median(figures[(binary, name)]) / median(without)))
        print("sockets, %s: CPU over the cycle %s s with %d processes on the machine against %s s with %d (%.2f×,"
              " medians)" % (label_of(binary, args), range_text(figures[(binary, "crowd")], "%.2f"),
                             processes_seen.get("crowd", 0), range_text(without, "%.2f"), processes_seen.get("none", 0),
                             median(figures[(binary, "crowd")]) / median(without)))


def load_text():
    """The machine's load averages (1, 5 and 15 minutes)."""
    return "%.1f %.1f %.1f" % os.getloadavg()


def waits_text(waits, window):
    """The longest answers taken apart: how long the program's main thread
    ran and waited for a core (runnable, not running) during each; the rest
    of an answer it was blocked, or had nothing yet to do."""
    def parts(figures):
        return "%.1f ms: ran %.1f, waited for a core %.1f" % figures if figures else "-"

    return ("main thread during the longest /v1/health %s, /v1/logs %s; longest less that wait: /v1/health %.1f ms"
            " (%s), /v1/logs %.1f ms (%s): %.1f ms beyond the control"
            % (parts(waits["health"][2]), parts(waits["logs"][2]), waits["health"][0], parts(waits["health"][1]),
               waits["logs"][0], parts(waits["logs"][1]),
               max(waits["health"][0], waits["logs"][0]) - window["control"][0]))


# --- main ----------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default="build/zorla-varuv")
    parser.add_argument("--baseline", help="another build of the program (e.g. main's), measured in alternate rounds")
    parser.add_argument("--only", default="idle,health,list,capture,live,flood,bulk,sockets",
                        help="comma-separated parts: idle, health, list, capture, live, flood, bulk, sockets")
    parser.add_argument("--cpus", default="0-3",
                        help="the cores every server and client here runs on (taskset's list; empty: any)")
    parser.add_argument("--health-connections", type=int, default=50)
    parser.add_argument("--services", type=int, default=1000)
    parser.add_argument("--running", type=int, default=50)
    parser.add_argument("--stall-seconds", type=int, default=65, help="from launch, with the API probed")
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--idle-health", choices=("both", "on", "off"), default="both",
                        help="idle: with health checks on, off or both")
    parser.add_argument("--probe-times",
                        help="idle, capture and bulk: append every answer's monotonic start and duration to this file")
    parser.add_argument("--list-seconds", type=int, default=10)
    parser.add_argument("--capture-lines", default="1M",
                        help="capture: lines to write, or several counts measured in turn (e.g. 1M,10M)")
    parser.add_argument("--capture-without-rules", action="store_true",
                        help="capture with no stream rules instead of the shipped ones")
    parser.add_argument("--stdout", default="null,file,pipe",
                        help="capture: where the program's standard output goes, each in turn: null, file, pipe"
                             " (a pipe read slowly); the first is the one the others are compared with")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--live-rate", type=int, default=30000, help="live logs: lines a second")
    parser.add_argument("--live-seconds", type=float, default=10)
    parser.add_argument("--live-clients", type=int, default=10)
    parser.add_argument("--live-no-rules", action="store_true", help="live logs: without the shipped stream rules")
    parser.add_argument("--profile", help="capture and live logs: a command run while the lines flow, {pid} the program's, {part} kept, followed or live")
    parser.add_argument("--flood-seconds", type=float, default=30)
    parser.add_argument("--bulk-services", type=int, default=50, help="bulk: services started and stopped together")
    parser.add_argument("--socket-services", type=int, default=5, help="sockets: listening services in the cycle")
    parser.add_argument("--table-sockets", type=int, default=15000, help="sockets: loopback sockets held open")
    parser.add_argument("--crowd-processes", type=int, default=3000,
                        help="sockets: idle processes beside the program in the crowd setup")
    parser.add_argument("--flood-stdout", default="null", help="flood: where the program's standard output goes")
    parser.add_argument("--no-supervisord", action="store_true")
    parser.add_argument("--no-pm2", action="store_true")
    parser.add_argument("--no-netns", action="store_true", help="stay in this network namespace")
    args = parser.parse_args()
    args.capture_counts = [line_count(c) for c in args.capture_lines.split(",") if c.strip()]
    args.program = os.path.abspath(args.program)
    if not os.access(args.program, os.X_OK):
        sys.exit("no program at %s (build first)" % args.program)
    if args.baseline:
        args.baseline = os.path.abspath(args.baseline)
        if not os.access(args.baseline, os.X_OK):
            sys.exit("no baseline program at %s" % args.baseline)
    if args.cpus:
        # Servers and clients alike inherit it: on a busy machine they share
        # these cores with whatever else runs there.
        os.sched_setaffinity(0, parse_cpus(args.cpus))

    if os.geteuid() == 0 and not args.no_netns and not os.environ.get("ZORLA_BENCH_IN_NETNS"):
        # Loopback of our own: no other program's ports, no outside traffic.
        os.environ["ZORLA_BENCH_IN_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
                              sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

    parts = [p.strip() for p in args.only.split(",") if p.strip()]
    work = tempfile.mkdtemp(prefix="zorla-program-bench-")
    try:
        if "idle" in parts:
            part_idle(args, work)
        if "health" in parts:
            part_health(args, work)
        if "list" in parts:
            part_list(args, work)
        if "capture" in parts:
            part_capture(args, work)
        if "live" in parts:
            part_live(args, work)
        if "flood" in parts:
            part_flood(args, work)
        if "sockets" in parts:
            part_sockets(args, work)
        if "bulk" in parts:
            part_bulk(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
