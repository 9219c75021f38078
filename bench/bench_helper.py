#!/usr/bin/env python3
"""Helpers for scan_bench.sh (Python 3 standard library only).

Subcommands:
  tree DIR --folders N --files N [--flat] [--big-folders N --big-size N]
                                            make a source tree and DIR.manifest
  size MANIFEST --block-size BS --inode-size IS [--journal]
                                            print "BLOCKS INODES" for mke2fs
  requests MANIFEST                         print a debugfs request file (ls -l per folder)
  counts MANIFEST                           print "FOLDERS FILES" of the source tree
  measure --label L --image I --results FILE [--runs N] [--timeout S] [--stderr F] -- CMD...
                                            warm-up + N timed runs; append one result line
  check MANIFEST JSON --image I             compare a `tarvik ls --json` listing with the tree
  table RESULTS [--entries IMAGE=COUNT...]  print the summary tables
  biggest MANIFEST                          print "COUNT PATH" of the fullest folder
  browse --bench BIN --image-file F --image I --results FILE [--folder P] [--runs N]
                                            run tarvik_browse_bench; append its medians
  record --results FILE --image I --label L [--seconds S]
                                            append one figure measured elsewhere
  scale-table RESULTS [--entries IMAGE=COUNT...] [--loads FILE]
                                            print the goal table of scale_bench.sh
"""

import argparse
import json
import math
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# --------------------------------------------------------------------------------------------
# Source tree

WORDS = (
    "alpha beta gamma delta report invoice draft final backup photo image scan letter notes "
    "budget summary project client server config data archive music video holiday family "
    "school work home office receipt contract meeting agenda minutes manual guide readme "
    "install setup update patch release build test debug log cache temp export import "
    "customer supplier order shipment account payroll tax statement bank mortgage insurance "
    "kitchen garden garage birthday wedding vacation paris berlin london tokyo summer winter "
    "spring autumn january february march april may june july august september october "
    "november december monday friday weekend chapter section appendix figure table chart "
    "design layout mockup sketch render texture model mesh sound track album playlist "
    "lecture slides homework thesis paper review proposal presentation template sample"
).split()
UTF8_WORDS = ["café", "menü", "résumé", "straße", "über", "año", "łódź", "Ærø", "naïve", "日本"]
EXTENSIONS = (
    ["txt"] * 8 + ["jpg"] * 6 + ["JPG"] * 2 + ["png"] * 3 + ["pdf"] * 4 + ["docx"] * 3
    + ["xlsx"] * 2 + ["c"] * 3 + ["h"] * 3 + ["cpp"] * 2 + ["py"] * 2 + ["html"] * 2
    + ["conf"] + ["log"] * 2 + ["mp3"] * 2 + ["csv"] * 2 + ["json"] + ["tar.gz"] + ["bak"]
)


def file_name(rng):
    """A realistic file name of varying length (uniqueness is added by the caller)."""
    pick = rng.random()
    ext = rng.choice(EXTENSIONS)
    if pick < 0.15:
        return f"IMG_{rng.randint(0, 9999):04d}.{rng.choice(['jpg', 'JPG', 'png'])}"
    if pick < 0.30:
        return f"{rng.choice(WORDS)}_{rng.choice(WORDS)}{rng.randint(1, 99)}.{ext}"
    if pick < 0.42:
        return (f"{rng.choice(WORDS).capitalize()} {rng.choice(WORDS).capitalize()} "
                f"({rng.randint(1, 20)}).{ext}")
    if pick < 0.52:
        return f"{rng.choice(WORDS)}-{rng.randint(2000, 2024)}-{rng.randint(1, 12):02d}-" \
               f"{rng.randint(1, 28):02d}.{ext}"
    if pick < 0.62:
        return f"{rng.choice(WORDS)}.{ext}"
    if pick < 0.70:
        return f"{rng.choice(WORDS)}{rng.randint(0, 999)}.{ext}"
    if pick < 0.75:
        return rng.choice(["README", "Makefile", "LICENSE", "CHANGES", ".hidden", ".profile",
                           "core", "a", "x", "notes.txt.bak", "index.html.orig"])
    if pick < 0.79:
        return f"{rng.choice(UTF8_WORDS)}_{rng.choice(WORDS)}_{rng.randint(1, 999)}.{ext}"
    if pick < 0.94:
        count = rng.randint(2, 5)
        return "_".join(rng.choice(WORDS) for _ in range(count)) + f".{ext}"
    # Long names: 60 to about 200 bytes.
    count = rng.randint(8, 28)
    name = "-".join(rng.choice(WORDS) for _ in range(count))
    return name[:200] + f".{ext}"


def folder_name(rng):
    pick = rng.random()
    if pick < 0.35:
        return rng.choice(WORDS)
    if pick < 0.55:
        return f"{rng.choice(WORDS).capitalize()} {rng.choice(WORDS).capitalize()}"
    if pick < 0.70:
        return str(rng.randint(1990, 2024))
    if pick < 0.80:
        return f"{rng.choice(WORDS)}_{rng.randint(1, 500)}"
    if pick < 0.85:
        return f"{rng.choice(UTF8_WORDS)} {rng.choice(WORDS)}"
    if pick < 0.95:
        return "-".join(rng.choice(WORDS) for _ in range(rng.randint(2, 4)))
    return "_".join(rng.choice(WORDS) for _ in range(rng.randint(5, 12)))


def unique(name, taken):
    candidate = name
    k = 1
    while candidate in taken or candidate in (".", ".."):
        k += 1
        stem, dot, ext = name.partition(".")
        candidate = f"{stem}_{k}{dot}{ext}" if stem else f"{name}_{k}"
    taken.add(candidate)
    return candidate


def file_size(rng):
    pick = rng.random()
    if pick < 0.04:
        return 0
    if pick < 0.97:
        return rng.randint(1, 2048)
    if pick < 0.999:
        return rng.randint(2049, 64 * 1024)
    return rng.randint(64 * 1024, 1024 * 1024)


def cmd_tree(args):
    rng = random.Random(args.seed)
    root = args.dir
    os.makedirs(root, exist_ok=True)
    pattern = bytes(rng.randrange(1, 256) for _ in range(64 * 1024))
    pattern = pattern * 20  # 1.25 MiB, non-zero so mke2fs keeps every block

    # Folders: index 0 is the root; every other folder hangs below a folder of depth < max_depth.
    paths = [""]
    depth = [0]
    names_in = [set()]
    if args.flat:
        paths.append("many files")
        depth.append(1)
        names_in[0].add("many files")
        names_in.append(set())
    else:
        shallow = [0]
        for _ in range(args.folders):
            # Prefer recent shallow folders a little so the tree is bushy rather than a fan.
            parent = rng.choice(shallow) if rng.random() < 0.7 else shallow[-1 - rng.randrange(
                min(len(shallow), 50))]
            name = unique(folder_name(rng), names_in[parent])
            paths.append(f"{paths[parent]}/{name}" if paths[parent] else name)
            depth.append(depth[parent] + 1)
            names_in.append(set())
            if depth[-1] < args.max_depth:
                shallow.append(len(paths) - 1)
    for path in paths[1:]:
        os.makedirs(os.path.join(root, path), exist_ok=True)

    # Files: a skewed share per folder (a few big folders, many small, some empty).
    if args.flat:
        homes = [1] * args.files
    else:
        weights = [rng.paretovariate(2.0) for _ in paths]
        # Big folders draw from a generator of their own, so that trees without them stay
        # byte for byte what they were.
        big = []
        if args.big_folders:
            big = random.Random(args.seed + 1).sample(range(1, len(paths)), args.big_folders)
            for folder in big:
                weights[folder] = 0.0
        skewed = args.files - len(big) * args.big_size
        if skewed < 0:
            sys.exit("tree: --big-folders x --big-size is more than --files")
        homes = [folder for folder in big for _ in range(args.big_size)]
        homes += rng.choices(range(len(paths)), weights=weights, k=skewed)
    manifest = []
    for folder in paths[1:]:
        manifest.append(("d", folder, 0))
    for home in homes:
        name = unique(file_name(rng), names_in[home])
        rel = f"{paths[home]}/{name}" if paths[home] else name
        size = file_size(rng)
        start = rng.randrange(0, len(pattern) - size) if size else 0
        with open(os.path.join(root, rel), "wb") as out:
            out.write(pattern[start:start + size])
        manifest.append(("f", rel, size))
    tmp = args.dir.rstrip("/") + ".manifest.tmp"
    with open(tmp, "w", encoding="utf-8") as out:
        for kind, rel, size in manifest:
            out.write(f"{kind}\t{size}\t/{rel}\n")
    os.replace(tmp, args.dir.rstrip("/") + ".manifest")


def read_manifest(path):
    entries = []
    with open(path, encoding="utf-8") as src:
        for line in src:
            kind, size, rel = line.rstrip("\n").split("\t", 2)
            entries.append((kind, rel, int(size)))
    return entries


# --------------------------------------------------------------------------------------------
# File system size


def cmd_size(args):
    bs = args.block_size
    entries = read_manifest(args.manifest)
    per_block = bs // 4  # block numbers per indirect block
    data = 0
    dir_bytes = {"/": 24}
    for kind, rel, size in entries:
        parent = rel.rsplit("/", 1)[0] or "/"
        name_len = len(os.path.basename(rel).encode("utf-8"))
        dir_bytes[parent] = dir_bytes.get(parent, 24) + 8 + (name_len + 3) // 4 * 4
        if kind == "d":
            dir_bytes.setdefault(rel, 24)
            continue
        blocks = math.ceil(size / bs)
        if blocks > 12:
            left = blocks - 12
            data += 1  # single indirect
            if left > per_block:
                left -= per_block
                data += 1 + math.ceil(left / per_block)  # double indirect
        data += blocks
    for used in dir_bytes.values():
        data += max(1, math.ceil(used / (bs * 0.9)))
    inodes = int(len(entries) * 1.1) + 2048
    table = math.ceil(inodes * args.inode_size / bs)
    slack = (64 << 20) // bs
    journal = (128 << 20) // bs if args.journal else 0
    blocks = int(data * 1.2) + table + journal + slack
    print(blocks, inodes)


def cmd_requests(args):
    out = sys.stdout
    out.write('ls -l "/"\n')
    for kind, rel, _ in read_manifest(args.manifest):
        if kind == "d":
            out.write(f'ls -l "{rel}"\n')


def cmd_counts(args):
    entries = read_manifest(args.manifest)
    folders = sum(1 for e in entries if e[0] == "d")
    print(folders, len(entries) - folders)


# --------------------------------------------------------------------------------------------
# Timing


def run_once(cmd, timeout, stderr_path, ok_exits=(0,)):
    """Runs cmd under /usr/bin/time; returns (status, seconds, peak_kib, user_s, system_s)."""
    with tempfile.NamedTemporaryFile("r", prefix="tarvik-bench-time-", delete=False) as tf:
        time_file = tf.name
    try:
        with open(stderr_path, "wb") as err:
            proc = subprocess.Popen(["/usr/bin/time", "-f", "%e %M %U %S %x", "-o", time_file] + cmd,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err, start_new_session=True)
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                return ("timeout", None, None, None, None)
        with open(time_file) as tf:
            lines = [l for l in tf.read().splitlines() if l.strip()]
    finally:
        os.unlink(time_file)
    if not lines:
        return ("no-time-output", None, None, None, None)
    seconds, peak, user, system, code = lines[-1].split()
    status = "ok"
    if any("terminated by signal" in l for l in lines):
        status = "crash:" + lines[0].rsplit(" ", 1)[-1]
    elif int(code) not in ok_exits:
        status = f"exit:{code}"
    return (status, float(seconds), int(peak), float(user), float(system))


def cmd_measure(args):
    cmd = args.cmd[1:] if args.cmd and args.cmd[0] == "--" else args.cmd
    stderr_path = args.stderr or os.devnull
    times, peaks, users, systems, statuses = [], [], [], [], []

    def before():
        # Untimed preparation, e.g. emptying the folder an extraction writes to.
        if args.before:
            subprocess.run(args.before, shell=True, check=True)

    before()
    ok_exits = (0, *args.ok_exit)
    status, seconds, peak, _, _ = run_once(cmd, args.timeout, stderr_path, ok_exits)  # warm-up
    print(f"    {args.label:<28} warm-up  {status:<8} "
          f"{'' if seconds is None else f'{seconds:.2f} s':>10} "
          f"{'' if peak is None else f'{peak / 1024:.1f} MiB':>12}", flush=True)
    if status == "ok" or status.startswith("exit:"):
        for run in range(args.runs):
            before()
            status, seconds, peak, user, system = run_once(cmd, args.timeout, stderr_path,
                                                           ok_exits)
            statuses.append(status)
            print(f"    {args.label:<28} run {run + 1}    {status:<8} "
                  f"{'' if seconds is None else f'{seconds:.2f} s':>10} "
                  f"{'' if peak is None else f'{peak / 1024:.1f} MiB':>12}", flush=True)
            if seconds is None:
                break
            times.append(seconds)
            peaks.append(peak)
            users.append(user)
            systems.append(system)
    else:
        statuses.append(status)
    final = "ok"
    for s in statuses:
        if s != "ok":
            final = s
            break
    median = statistics.median(times) if times and final != "timeout" else None
    peak_kib = max(peaks) if peaks and final != "timeout" else None
    with open(args.results, "a", encoding="utf-8") as out:
        out.write(json.dumps({"image": args.image, "tool": args.label, "status": final,
                              "median_s": median, "peak_kib": peak_kib,
                              "user_s": statistics.median(users) if median is not None else None,
                              "system_s": statistics.median(systems) if median is not None else None,
                              "runs": len(times), "timeout_s": args.timeout}) + "\n")


# --------------------------------------------------------------------------------------------
# Correctness


def cmd_check(args):
    entries = read_manifest(args.manifest)
    want_folders = {rel for kind, rel, _ in entries if kind == "d"}
    want_folders.add("/lost+found")
    want_files = {rel: size for kind, rel, size in entries if kind == "f"}
    try:
        with open(args.json, encoding="utf-8") as src:
            listing = json.load(src)
    except (OSError, ValueError) as error:
        print(f"WARNING: {args.image}: tarvik ls --json gave no readable listing ({error})")
        print(f"COUNTS {args.image} 0 0 0 0")
        return
    got_folders = [f["path"] for f in listing.get("folders", [])]
    got_files = {f["path"]: f["size"] for f in listing.get("files", [])}
    outside = listing.get("folders_not_in_tree", [])
    problems = []
    if len(got_folders) != len(want_folders) or len(listing.get("files", [])) != len(want_files):
        problems.append(f"tarvik lists {len(got_folders)} folders and "
                        f"{len(listing.get('files', []))} files; the tree holds "
                        f"{len(want_folders)} folders (with lost+found) and "
                        f"{len(want_files)} files")
    missing_folders = want_folders - set(got_folders)
    extra_folders = set(got_folders) - want_folders
    missing_files = want_files.keys() - got_files.keys()
    extra_files = got_files.keys() - want_files.keys()
    wrong_size = [p for p in want_files.keys() & got_files.keys() if got_files[p] != want_files[p]]
    for label, items in (("folders missing", missing_folders), ("folders extra", extra_folders),
                         ("files missing", missing_files), ("files extra", extra_files),
                         ("files with a wrong size", wrong_size)):
        if items:
            sample = ", ".join(sorted(items)[:3])
            problems.append(f"{len(items)} {label} (e.g. {sample})")
    if outside:
        problems.append(f"{len(outside)} folders outside the tree")
    for p in problems:
        print(f"WARNING: {args.image}: {p}")
    if not problems:
        print(f"    {args.image}: listing matches the source tree "
              f"({len(got_folders)} folders, {len(got_files)} files, names and sizes)")
    print(f"COUNTS {args.image} {len(want_folders)} {len(want_files)} "
          f"{len(got_folders)} {len(listing.get('files', []))}")


# --------------------------------------------------------------------------------------------
# Table


def cmd_table(args):
    rows = []
    with open(args.results, encoding="utf-8") as src:
        for line in src:
            if line.strip():
                rows.append(json.loads(line))
    entries = {}
    for item in args.entries or []:
        image, count = item.rsplit("=", 1)
        entries[image] = int(count)
    images, tools = [], []
    for r in rows:
        if r["image"] not in images:
            images.append(r["image"])
        if r["tool"] not in tools:
            tools.append(r["tool"])

    def find(image, tool):
        return next((x for x in rows if x["image"] == image and x["tool"] == tool), None)

    def timed(image, tool):
        r = find(image, tool)
        return r if r and r["median_s"] is not None else None

    def print_table(header, body, left):
        widths = [max(len(str(row[i])) for row in [header] + body) for i in range(len(header))]
        line = lambda row: "| " + " | ".join(
            str(c).ljust(w) if i < left else str(c).rjust(w)
            for i, (c, w) in enumerate(zip(row, widths))) + " |"
        print(line(header))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for row in body:
            print(line(row))

    print()
    print("Median wall time, median user and system CPU time, peak RSS (largest of the runs)")
    body = []
    for image in images:
        for tool in tools:
            r = find(image, tool)
            if r is None:
                continue
            if r["status"] == "timeout":
                body.append([image, tool, f"timeout (>{r['timeout_s']:.0f} s)", "-", "-", "-"])
                continue
            if r["median_s"] is None:
                body.append([image, tool, r["status"], "-", "-", "-"])
                continue
            wall = f"{r['median_s']:.2f}" + ("" if r["status"] == "ok" else f" [{r['status']}]")
            body.append([image, tool, wall, f"{r['user_s']:.2f}", f"{r['system_s']:.2f}",
                         f"{r['peak_kib'] / 1024:.1f}"])
    print_table(["image", "tool", "wall s", "user s", "sys s", "peak MiB"], body, 2)

    print()
    print("Goals: Normal <= e2fsck; Extensive <= 1.5 x e2fsck; peak memory <= 300 bytes/entry")
    pairs = [("ls --json", "tarvik ls --json", "tarvik ls --extensive --json"),
             ("scan only", "tarvik find (scan only)", "tarvik find --extensive (scan only)")]
    header = ["image", "entries"]
    for label, _, _ in pairs:
        header += [f"{label}: Normal/e2fsck", f"{label}: Ext/e2fsck"]
    per_entry_tools = [("B/entry ls json", "tarvik ls --json"),
                       ("B/entry ls ext json", "tarvik ls --extensive --json"),
                       ("B/entry ls text", "tarvik ls (text)"),
                       ("B/entry scan", "tarvik find (scan only)"),
                       ("B/entry scan ext", "tarvik find --extensive (scan only)")]
    header += [label for label, _ in per_entry_tools]
    body = []
    for image in images:
        fsck = timed(image, "e2fsck -fn")
        count = entries.get(image)
        row = [image, count if count else "-"]
        for _, normal, extensive in pairs:
            for tool in (normal, extensive):
                r = timed(image, tool)
                ok = r is not None and fsck is not None and fsck["median_s"] > 0
                row.append(f"{r['median_s'] / fsck['median_s']:.2f}" if ok else "-")
        for _, tool in per_entry_tools:
            r = timed(image, tool)
            row.append(f"{r['peak_kib'] * 1024 / count:.0f}" if r and count else "-")
        body.append(row)
    print_table(header, body, 1)


# --------------------------------------------------------------------------------------------
# At scale: the browse bench, single figures, and the goal table


def cmd_biggest(args):
    """Prints "COUNT PATH" of the folder holding the most entries (PATH without the leading /)."""
    counts = {}
    for _, rel, _ in read_manifest(args.manifest):
        parent = rel.rsplit("/", 1)[0]
        counts[parent] = counts.get(parent, 0) + 1
    path, count = max(counts.items(), key=lambda item: (item[1], item[0]))
    print(count, path.lstrip("/"))


def parse_browse(text):
    """The figures tarvik_browse_bench prints: (a) ms, (b) first ms, (b) again ms, peak MiB."""
    import re
    found = {}
    for line in text.splitlines():
        m = re.match(r"\(a\) tree \((\d+) folders\) and root rows \((\d+)\) shown: ([\d.]+) ms", line)
        if m:
            found["tree"] = (float(m.group(3)) / 1000, f"{m.group(1)} folders, {m.group(2)} root rows")
        m = re.match(r"\(b\) folder .* \((\d+) rows\), (first|again): ([\d.]+) ms", line)
        if m:
            found[m.group(2)] = (float(m.group(3)) / 1000, f"{m.group(1)} rows")
        m = re.match(r"peak RSS: ([\d.]+) MiB", line)
        if m:
            found["peak_kib"] = int(float(m.group(1)) * 1024)
    return found


def cmd_browse(args):
    cmd = [args.bench, args.image_file, "--volume", "1"]
    if args.folder:
        cmd += ["--folder", args.folder]
    runs = []
    for run in range(args.runs + 1):  # the first one warms the page cache
        try:
            proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=args.timeout)
        except subprocess.TimeoutExpired:
            print(f"    browse bench: run {run} timed out", flush=True)
            break
        found = parse_browse(proc.stdout)
        print(f"    browse bench {'warm-up' if run == 0 else f'run {run}'}: "
              + "; ".join(f"{k} {v[0] * 1000:.0f} ms" for k, v in found.items() if k != "peak_kib"),
              flush=True)
        if proc.returncode != 0 or "tree" not in found:
            print(f"    browse bench failed ({proc.returncode}): {proc.stderr.strip()[-300:]}")
            break
        if run > 0:
            runs.append(found)
    with open(args.results, "a", encoding="utf-8") as out:
        for key, tool in (("tree", "browse: tree + root rows"), ("first", "browse: biggest folder"),
                          ("again", "browse: biggest folder again")):
            values = [r[key][0] for r in runs if key in r]
            if not values and key != "tree" and not args.folder:
                continue
            out.write(json.dumps({
                "image": args.image, "tool": tool, "status": "ok" if values else "failed",
                "median_s": statistics.median(values) if values else None,
                "peak_kib": max(r.get("peak_kib", 0) for r in runs) if values else None,
                "user_s": None, "system_s": None, "runs": len(values), "timeout_s": args.timeout,
                "note": runs[0][key][1] if values else ""}) + "\n")


def cmd_record(args):
    with open(args.results, "a", encoding="utf-8") as out:
        out.write(json.dumps({"image": args.image, "tool": args.label,
                              "status": "ok" if args.seconds is not None else "failed",
                              "median_s": args.seconds, "peak_kib": None, "user_s": None,
                              "system_s": None, "runs": args.runs, "timeout_s": None,
                              "note": args.note or ""}) + "\n")


def markdown_table(header, body):
    widths = [max(len(str(row[i])) for row in [header] + body) for i in range(len(header))]
    line = lambda row: "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in body:
        print(line(row))


# (column, tool, what it is divided by or None, goal, "max" when the figure must stay at or
# under the goal, "min" when at or over it, unit)
SCALE_GOALS = [
    ("Normal ls --json / e2fsck", "tarvik ls --json", "e2fsck -fn", 1.0, "max", "x"),
    ("scan only / e2fsck", "tarvik find (scan only)", "e2fsck -fn", 0.7, "max", "x"),
    ("Ext. scan only / e2fsck", "tarvik find --extensive (scan only)", "e2fsck -fn", 0.7, "max",
     "x"),
    ("Extensive ls --json / e2fsck", "tarvik ls --extensive --json", "e2fsck -fn", 1.3, "max", "x"),
    ("extract / rdump", "tarvik extract", "debugfs rdump", 0.8, "max", "x"),
    ("search rate / dd", "dd bs=30K", "tarvik search", 0.9, "min", "x"),
    ("bytes an entry, ls --json", "tarvik ls --json", "entries", 150, "max", "B"),
    ("browse: tree + root rows", "browse: tree + root rows", None, 1.0, "max", "s"),
    ("browse: biggest folder", "browse: biggest folder", None, 0.5, "max", "s"),
]


def cmd_scale_table(args):
    rows = []
    with open(args.results, encoding="utf-8") as src:
        rows = [json.loads(line) for line in src if line.strip()]
    entries = {}
    for item in args.entries or []:
        image, count = item.rsplit("=", 1)
        entries[image] = int(count)
    images = []
    for r in rows:
        if r["image"] not in images:
            images.append(r["image"])

    # An image measured again counts with its newest figures.
    def timed(image, tool):
        r = next((x for x in reversed(rows) if x["image"] == image and x["tool"] == tool), None)
        return r if r and r["median_s"] is not None else None

    def failed(image, tool):
        r = next((x for x in reversed(rows) if x["image"] == image and x["tool"] == tool), None)
        return r["status"] if r and r["median_s"] is None else None

    print("Goals, one a column: the figure, then met or missed (- where it does not apply)")
    print()
    header = ["image", "entries"] + [f"{c} ({'<=' if k == 'max' else '>='} {g}"
                                     f"{' x' if u == 'x' else (' ' + u)})"
                                     for c, _, _, g, k, u in SCALE_GOALS]
    body = []
    for image in images:
        row = [image, f"{entries[image]:,}".replace(",", " ") if image in entries else "-"]
        for _, tool, base, goal, kind, unit in SCALE_GOALS:
            r = timed(image, tool)
            if r is None:
                status = failed(image, tool)
                row.append(f"**{status}**" if status else "-")
                continue
            if base is None:
                value, text = r["median_s"], f"{r['median_s'] * 1000:.0f} ms"
            elif base == "entries":
                if image not in entries or r["peak_kib"] is None:
                    row.append("-")
                    continue
                value = r["peak_kib"] * 1024 / entries[image]
                text = f"{value:.0f}"
            else:
                b = timed(image, base)
                if b is None or b["median_s"] <= 0 or r["median_s"] <= 0:
                    row.append("-")
                    continue
                value = r["median_s"] / b["median_s"]
                text = f"{value:.2f}"
            met = value <= goal if kind == "max" else value >= goal
            row.append(f"{text} met" if met else f"**{text} missed**")
        body.append(row)
    markdown_table(header, body)

    print()
    print("Median wall time, median user and system CPU time, peak RSS (largest of the runs)")
    print()
    body = []
    for r in rows:
        if r["median_s"] is None:
            body.append([r["image"], r["tool"], r["status"], "-", "-", "-", r.get("note", "")])
            continue
        fmt = lambda v, f: "-" if v is None else f.format(v)
        body.append([r["image"], r["tool"],
                     f"{r['median_s']:.2f}" + ("" if r["status"] == "ok" else f" [{r['status']}]"),
                     fmt(r["user_s"], "{:.2f}"), fmt(r["system_s"], "{:.2f}"),
                     fmt(None if r["peak_kib"] is None else r["peak_kib"] / 1024, "{:.1f}"),
                     r.get("note", "")])
    markdown_table(["image", "tool", "wall s", "user s", "sys s", "peak MiB", "note"], body)

    print()
    print("Per entry: wall time in microseconds and peak RSS in bytes, divided by the entries")
    print()
    per_entry = ["tarvik ls --json", "tarvik ls --extensive --json", "tarvik find (scan only)",
                 "e2fsck -fn", "tarvik extract", "debugfs rdump"]
    body = []
    for image in images:
        if image not in entries:
            continue
        row = [image, entries[image]]
        for tool in per_entry:
            r = timed(image, tool)
            row.append(f"{r['median_s'] * 1e6 / entries[image]:.2f}" if r else "-")
        for tool in per_entry:
            r = timed(image, tool)
            row.append(f"{r['peak_kib'] * 1024 / entries[image]:.0f}"
                       if r and r["peak_kib"] is not None else "-")
        body.append(row)
    markdown_table(["image", "entries"] + [f"us: {t}" for t in per_entry]
                   + [f"B: {t}" for t in per_entry], body)

    if args.loads and os.path.exists(args.loads):
        print()
        print("Load (uptime) at the start and the end of each set")
        print()
        with open(args.loads, encoding="utf-8") as src:
            loads = [line.rstrip("\n").split("\t") for line in src if line.strip()]
        markdown_table(["set", "start", "end"], loads)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("tree")
    p.add_argument("dir")
    p.add_argument("--folders", type=int, default=20000)
    p.add_argument("--files", type=int, default=200000)
    p.add_argument("--max-depth", type=int, default=5)
    p.add_argument("--seed", type=int, default=20240601)
    p.add_argument("--flat", action="store_true")
    p.add_argument("--big-folders", type=int, default=0,
                   help="folders holding exactly --big-size files each (not with --flat)")
    p.add_argument("--big-size", type=int, default=50000)
    p.set_defaults(func=cmd_tree)
    p = sub.add_parser("size")
    p.add_argument("manifest")
    p.add_argument("--block-size", type=int, required=True)
    p.add_argument("--inode-size", type=int, required=True)
    p.add_argument("--journal", action="store_true")
    p.set_defaults(func=cmd_size)
    p = sub.add_parser("requests")
    p.add_argument("manifest")
    p.set_defaults(func=cmd_requests)
    p = sub.add_parser("counts")
    p.add_argument("manifest")
    p.set_defaults(func=cmd_counts)
    p = sub.add_parser("measure")
    p.add_argument("--label", required=True)
    p.add_argument("--image", required=True)
    p.add_argument("--results", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--timeout", type=float, default=120)
    p.add_argument("--stderr")
    p.add_argument("--before", help="shell command run before every run, outside the timing")
    p.add_argument("--ok-exit", type=int, action="append", default=[],
                   help="an exit status that counts as success besides 0 (repeatable)")
    p.add_argument("cmd", nargs=argparse.REMAINDER)
    p.set_defaults(func=cmd_measure)
    p = sub.add_parser("check")
    p.add_argument("manifest")
    p.add_argument("json")
    p.add_argument("--image", required=True)
    p.set_defaults(func=cmd_check)
    p = sub.add_parser("table")
    p.add_argument("results")
    p.add_argument("--entries", nargs="*")
    p.set_defaults(func=cmd_table)
    p = sub.add_parser("biggest")
    p.add_argument("manifest")
    p.set_defaults(func=cmd_biggest)
    p = sub.add_parser("browse")
    p.add_argument("--bench", required=True, help="the tarvik_browse_bench binary")
    p.add_argument("--image-file", required=True)
    p.add_argument("--image", required=True, help="the image's label in the results")
    p.add_argument("--folder")
    p.add_argument("--results", required=True)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--timeout", type=float, default=600)
    p.set_defaults(func=cmd_browse)
    p = sub.add_parser("record")
    p.add_argument("--results", required=True)
    p.add_argument("--image", required=True)
    p.add_argument("--label", required=True)
    p.add_argument("--seconds", type=float)
    p.add_argument("--runs", type=int)
    p.add_argument("--note")
    p.set_defaults(func=cmd_record)
    p = sub.add_parser("scale-table")
    p.add_argument("results")
    p.add_argument("--entries", nargs="*")
    p.add_argument("--loads", help="tab-separated lines: set, load at start, load at end")
    p.set_defaults(func=cmd_scale_table)
    args = parser.parse_args()
    args.func(args)


if __name__ == "__main__":
    main()
