#!/usr/bin/env python3
"""Mutation campaign: deterministic mutants of workbooks, each read through
quon's R interface with one and with two threads, in R worker processes
watched from here. A worker that dies is a crash; a reply that takes more
than --timeout seconds is a hang; everything else is a clean result or a
clean R error. Findings are saved under OUT/findings.

Usage (from the repository root, quon installed):
  python3 tools/mutation/campaign.py --count 100000 [--seed 1] [--jobs 2]
      [--bases DIR ...] [--out build/mutation]

Mutant i is a function of (seed, i) alone, so any finding can be made again
with --first i --count 1.
"""
import argparse
import io
import json
import os
import random
import re
import select
import signal
import struct
import subprocess
import sys
import threading
import time
import zipfile
import zlib

# ---------------------------------------------------------------- ZIP writing


def deflate_raw(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def write_zip(entries):
    """entries: dicts with name, data and optional method, crc, size,
    zip64_size, descriptor (the recorded values may lie)."""
    out = io.BytesIO()
    central = []
    for e in entries:
        name = e["name"].encode("utf-8", "surrogateescape")
        data = e["data"]
        method = e.get("method", 8)
        payload = deflate_raw(data) if method == 8 else data
        crc = e.get("crc", zlib.crc32(data) & 0xFFFFFFFF)
        size = e.get("size", len(data)) & 0xFFFFFFFF
        descriptor = e.get("descriptor", False)
        flags = 0x0800 | (0x0008 if descriptor else 0)
        offset = out.tell()
        sizes = struct.pack("<III", crc, len(payload) & 0xFFFFFFFF, size)
        out.write(struct.pack("<IHHHHH", 0x04034B50, 20, flags, method & 0xFFFF, 0, 0x21))
        out.write(b"\0" * 12 if descriptor else sizes)
        out.write(struct.pack("<HH", len(name), 0))
        out.write(name)
        out.write(payload)
        if descriptor:
            out.write(struct.pack("<I", 0x08074B50) + sizes)
        extra = b""
        if "zip64_size" in e:
            extra = struct.pack("<HHQ", 1, 8, e["zip64_size"])
            sizes = struct.pack("<III", crc, len(payload) & 0xFFFFFFFF, 0xFFFFFFFF)
        central.append(struct.pack("<IHHHHHH", 0x02014B50, 45, 20, flags, method & 0xFFFF, 0, 0x21)
                       + sizes + struct.pack("<HHHHHII", len(name), len(extra), 0, 0, 0, 0, offset)
                       + name + extra)
    start = out.tell()
    for c in central:
        out.write(c)
    size = out.tell() - start
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), size, start, 0))
    return out.getvalue()


def read_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return [(info.filename, z.read(info.filename)) for info in z.infolist()]


# ------------------------------------------------------------------ mutations

ODD_NUMBERS = [b"0", b"-1", b"1048576", b"1048577", b"2147483647", b"2147483648", b"4294967296",
               b"99999999999999999999", b"1e308", b"-1e308", b"nan", b"inf", b"", b" ", b"1.5",
               b"0x10", b"1e99999", b"00000000000000000001", b"&amp;", b"&#0;", b"\xff\xfe"]
ODD_REFS = [b"A1", b"XFD1048576", b"XFE1", b"A1048577", b"ZZZZZZZZZ1", b"A0", b"$A$1", b"1", b"", b"a1",
            b"A1:XFD1048576", b"A1:A1", b"B2:A1", b"A:B", b"A1:ZZZZZZZZ99999999999"]
PATTERNS = [
    (re.compile(rb' r="[^"]*"'), lambda rng: b' r="' + rng.choice(ODD_REFS + ODD_NUMBERS) + b'"'),
    (re.compile(rb' s="[^"]*"'), lambda rng: b' s="' + rng.choice(ODD_NUMBERS) + b'"'),
    (re.compile(rb' t="[^"]*"'), lambda rng: b' t="' + rng.choice([b"s", b"b", b"e", b"str", b"inlineStr", b"d", b"n", b"x", b""]) + b'"'),
    (re.compile(rb' ref="[^"]*"'), lambda rng: b' ref="' + rng.choice(ODD_REFS) + b'"'),
    (re.compile(rb"<v>[^<]*</v>"), lambda rng: b"<v>" + rng.choice(ODD_NUMBERS) + b"</v>"),
    (re.compile(rb'uniqueCount="[^"]*"'), lambda rng: b'uniqueCount="' + rng.choice(ODD_NUMBERS) + b'"'),
    (re.compile(rb'numFmtId="[^"]*"'), lambda rng: b'numFmtId="' + rng.choice(ODD_NUMBERS) + b'"'),
    (re.compile(rb'formatCode="[^"]*"'), lambda rng: b'formatCode="' + rng.choice([b"[", b"\\", b'"', b"yyyy", b"[h]", b"&quot;", b""]) + b'"'),
    (re.compile(rb'r:id="[^"]*"'), lambda rng: b'r:id="' + rng.choice([b"rId1", b"rId99", b"", b"x" * 70]) + b'"'),
    (re.compile(rb'Target="[^"]*"'), lambda rng: b'Target="' + rng.choice([b"/xl/worksheets/sheet1.xml", b"", b"../x", b"/" * 600, b"worksheets/sheet2.xml", b"&amp;"]) + b'"'),
    (re.compile(rb'date1904="[^"]*"'), lambda rng: b'date1904="' + rng.choice([b"1", b"true", b"0", b""]) + b'"'),
    (re.compile(rb'name="[^"]*"'), lambda rng: b'name="' + rng.choice([b"", b"&amp;&lt;", b"\xc3\x28", b"Sheet1", b"&#0;"]) + b'"'),
]


def mutate_xml(text, rng):
    kind = rng.randrange(8)
    n = len(text)
    if n == 0:
        return b"<", "xml-empty"
    if kind == 0:  # flipped bytes
        b = bytearray(text)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(n)] ^= rng.randint(1, 255)
        return bytes(b), "xml-flip"
    if kind == 1:  # deleted range
        i = rng.randrange(n)
        return text[:i] + text[i + rng.randint(1, 64):], "xml-delete"
    if kind == 2:  # duplicated range
        i = rng.randrange(n)
        j = min(n, i + rng.randint(1, 512))
        return text[:j] + text[i:j] * rng.randint(1, 4) + text[j:], "xml-duplicate"
    if kind == 3:  # truncated
        return text[:rng.randrange(n)], "xml-truncate"
    if kind == 4:  # odd structure bytes
        b = bytearray(text)
        for _ in range(rng.randint(1, 4)):
            b[rng.randrange(n)] = rng.choice(b'<>/"\'=&;\0 \t')
        return bytes(b), "xml-structure"
    # Huge or odd numbers and references in attributes and values.
    for _ in range(rng.randint(1, 6)):
        pattern, make = rng.choice(PATTERNS)
        matches = list(pattern.finditer(text))
        if matches:
            m = rng.choice(matches)
            text = text[:m.start()] + make(rng) + text[m.end():]
    return text, "xml-values"


def xml_mutant(data, rng):
    members = read_members(data)
    xml = [i for i, (name, _) in enumerate(members) if name.endswith(".xml") or name.endswith(".rels")]
    weights = [8 if "worksheets/" in members[i][0] else 4 if members[i][0].startswith("xl/") else 1 for i in xml]
    target = rng.choices(xml, weights)[0]
    entries = []
    label = ""
    for i, (name, body) in enumerate(members):
        e = {"name": name, "data": body, "method": rng.choice([8, 8, 0])}
        if i == target:
            e["data"], label = mutate_xml(body, rng)
            if rng.random() < 0.2:
                e["descriptor"] = True
        entries.append(e)
    return write_zip(entries), label + ":" + members[target][0]


def lying_rezip(data, rng):
    members = read_members(data)
    target = rng.randrange(len(members))
    entries = [{"name": name, "data": body} for name, body in members]
    e = entries[target]
    choice = rng.randrange(6)
    if choice == 0:
        e["size"] = rng.choice([0, 1, len(e["data"]) - 1, len(e["data"]) + 1, 0xFFFFFFFF, 0x7FFFFFFF])
        label = "lie-size"
    elif choice == 1:
        e["crc"] = rng.getrandbits(32)
        label = "lie-crc"
    elif choice == 2:
        e["zip64_size"] = rng.choice([2**64 - 1, 2**63, 2**40, 2**32, len(e["data"]) + 1])
        label = "lie-zip64"
    elif choice == 3:
        e["method"] = rng.choice([1, 9, 12, 14, 93, 99, 0xFFFF])
        label = "lie-method"
    elif choice == 4:
        e["method"] = 0
        e["size"] = len(e["data"]) + rng.randint(1, 1000)
        label = "lie-stored-short"
    else:
        e["name"] = rng.choice([e["name"].upper(), e["name"] + "x", "", "xl/" * 200, e["name"].replace("/", "\\")])
        label = "lie-name"
    return write_zip(entries), label + ":" + members[target][0]


def signatures(data, sig):
    return [m.start() for m in re.finditer(re.escape(sig), data)]


def zip_mutant(data, rng):
    b = bytearray(data)
    n = len(b)
    kind = rng.randrange(6)
    if kind == 0:
        for _ in range(rng.randint(1, 16)):
            b[rng.randrange(n)] ^= rng.randint(1, 255)
        return bytes(b), "zip-flip"
    if kind == 1:  # central directory and end record
        starts = signatures(data, b"PK\x01\x02") or [max(0, n - 22)]
        lo = starts[0]
        for _ in range(rng.randint(1, 6)):
            b[rng.randrange(lo, n)] ^= rng.randint(1, 255)
        return bytes(b), "zip-directory"
    if kind == 2:  # local headers
        locals_ = signatures(data, b"PK\x03\x04") or [0]
        at = rng.choice(locals_)
        for _ in range(rng.randint(1, 4)):
            b[min(n - 1, at + rng.randrange(34))] ^= rng.randint(1, 255)
        return bytes(b), "zip-local-header"
    if kind == 3:  # compressed data
        locals_ = signatures(data, b"PK\x03\x04")
        at = rng.choice(locals_) if locals_ else 0
        end = n
        for s in locals_ + signatures(data, b"PK\x01\x02"):
            if s > at:
                end = min(end, s)
        start = min(n - 1, at + 30)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(start, max(start + 1, end))] ^= rng.randint(1, 255)
        return bytes(b), "zip-data"
    if kind == 4:  # directory fields set to odd values
        dirs = signatures(data, b"PK\x01\x02")
        if not dirs:
            return bytes(b[:rng.randrange(n)]), "zip-truncate"
        at = rng.choice(dirs)
        field = rng.choice([10, 16, 20, 24, 28, 30, 42])  # method, crc, sizes, name/extra length, offset
        width = 2 if field in (10, 28, 30) else 4
        value = rng.choice([0, 1, 0xFFFF, 0xFFFFFFFF, 0x7FFFFFFF, rng.getrandbits(8 * width)]) & ((1 << (8 * width)) - 1)
        b[at + field:at + field + width] = value.to_bytes(width, "little")
        return bytes(b), "zip-field"
    return bytes(b[:rng.randrange(n)]), "zip-truncate"


def make_mutant(bases, seed, index):
    rng = random.Random("%d:%d" % (seed, index))
    # A third of the mutants come from the first folder of bases (the
    # feature fixtures), the rest from all of them.
    own = [b for b in bases if b[2] == 0]
    pool = own if own and rng.random() < 0.35 else bases
    name, data, _ = pool[rng.randrange(len(pool))]
    kind = rng.random()
    try:
        if kind < 0.45:
            mutant, label = xml_mutant(data, rng)
        elif kind < 0.6:
            mutant, label = lying_rezip(data, rng)
        else:
            mutant, label = zip_mutant(data, rng)
    except (zipfile.BadZipFile, ValueError, IndexError, KeyError):
        mutant, label = zip_mutant(data, rng)
    return mutant, label, name


# --------------------------------------------------------------------- driver


class Worker:
    def __init__(self, env):
        self.env = env
        self.start()

    def start(self):
        self.proc = subprocess.Popen(["Rscript", "tools/mutation/worker.R"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.buffer = b""

    def ask(self, path, timeout):
        """The reply line, or 'crash' or 'hang'."""
        try:
            self.proc.stdin.write(path.encode() + b"\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            return "crash"
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return "hang"
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return "crash"
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def restart(self):
        try:
            self.proc.kill()
        except ProcessLookupError:
            pass
        self.proc.wait()
        self.start()

    def close(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()


def error_class(outcome):
    # Messages name files and parts; keep their fixed words to group them.
    text = re.sub(r"'[^']*'", "'…'", outcome)
    text = re.sub(r"\d+", "N", text)
    return text[:100]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--count", type=int, default=1000)
    p.add_argument("--first", type=int, default=0)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--timeout", type=float, default=30.0)
    p.add_argument("--bases", nargs="*", default=["build/mutation/bases", "../shared/corpus/excel-written"])
    p.add_argument("--out", default="build/mutation")
    args = p.parse_args()

    bases = []
    for group, d in enumerate(args.bases):
        if os.path.isdir(d):
            for f in sorted(os.listdir(d)):
                if f.endswith(".xlsx"):
                    with open(os.path.join(d, f), "rb") as fh:
                        bases.append((f, fh.read(), group))
    if not bases:
        sys.exit("no base workbooks found in " + ", ".join(args.bases))
    findings = os.path.join(args.out, "findings")
    os.makedirs(findings, exist_ok=True)
    env = dict(os.environ, R_DEFAULT_PACKAGES="base,stats,utils,methods")

    lock = threading.Lock()
    next_index = [args.first]
    stats = {"mutants": 0, "results": 0, "errors": 0, "crashes": 0, "hangs": 0, "thread_mismatches": 0}
    error_classes = {}
    kinds = {}
    found = []
    started = time.monotonic()

    def record_finding(what, index, mutant, label, base):
        path = os.path.join(findings, "%s-%d.xlsx" % (what, index))
        with open(path, "wb") as fh:
            fh.write(mutant)
        found.append({"finding": what, "index": index, "mutation": label, "base": base, "file": path})

    def run(worker_id):
        tmp = os.path.join(args.out, "tmp-%d" % worker_id)
        os.makedirs(tmp, exist_ok=True)
        worker = Worker(env)
        while True:
            with lock:
                index = next_index[0]
                if index >= args.first + args.count:
                    break
                next_index[0] += 1
            mutant, label, base = make_mutant(bases, args.seed, index)
            path = os.path.join(tmp, "mutant.xlsx")
            with open(path, "wb") as fh:
                fh.write(mutant)
            reply = worker.ask(path, args.timeout)
            with lock:
                stats["mutants"] += 1
                kind = label.split(":")[0]
                kinds[kind] = kinds.get(kind, 0) + 1
                if reply in ("crash", "hang"):
                    stats["crashes" if reply == "crash" else "hangs"] += 1
                    record_finding(reply, index, mutant, label, base)
                else:
                    one, _, two = reply.partition("\t")
                    if one != two:
                        stats["thread_mismatches"] += 1
                        record_finding("mismatch", index, mutant, label, base)
                    if one.startswith("ok"):
                        stats["results"] += 1
                    else:
                        stats["errors"] += 1
                        c = error_class(one)
                        error_classes[c] = error_classes.get(c, 0) + 1
                done = stats["mutants"]
                if done % 5000 == 0:
                    print("%d mutants, %.0f s" % (done, time.monotonic() - started), file=sys.stderr, flush=True)
            if reply in ("crash", "hang"):
                worker.restart()
        worker.close()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(args.jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    seconds = time.monotonic() - started
    report = {"seed": args.seed, "first": args.first, "bases": len(bases), "seconds": round(seconds, 1),
              **stats, "mutations": kinds, "error_messages": error_classes, "findings": found}
    with open(os.path.join(args.out, "report.json"), "w") as fh:
        json.dump(report, fh, indent=1, sort_keys=True)
    print("%d mutants of %d workbooks in %.0f s: %d clean results, %d clean R errors, %d crashes, %d hangs, "
          "%d thread mismatches" % (stats["mutants"], len(bases), seconds, stats["results"], stats["errors"],
                                     stats["crashes"], stats["hangs"], stats["thread_mismatches"]))
    for c, k in sorted(error_classes.items(), key=lambda x: -x[1])[:12]:
        print("  %6d  %s" % (k, c))
    for f in found[:20]:
        print("  finding: %(finding)s mutant %(index)d (%(mutation)s of %(base)s): %(file)s" % f)
    sys.exit(1 if stats["crashes"] or stats["hangs"] or stats["thread_mismatches"] else 0)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    main()
