# SPDX-License-Identifier: GPL-3.0-or-later
"""The real-file check's helper: one video against FFmpeg's own decode, and the table.

  real_files.py check --scanner S --work DIR --video V --kind K --package P --out R.json
  real_files.py table R.json...

`check` decodes V with FFmpeg on one thread, every picture as FFmpeg outputs it, in
RGB at full size, and keeps of each picture only what the scans can show: the
centre column (the slit, and the line down it) and the mean of each row (the
barcode). Then it runs the scanner's cuts with the default readers and with
--jobs 1 and checks every strip against the picture its CSV names. `table` prints
the results as one Markdown table. bench/real_files.sh drives both.
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

# Conversion to RGB differs a little between FFmpeg's whole-picture conversion and
# the scanner's strip-only one (chroma filtered at the strip's edges); a wrong
# picture differs by far more, except where the scene stands still, which no
# check can tell apart anyway.
DEFAULT_TOLERANCE = 10

CHECKS = ("full", "strips", "keyframes", "barcode", "line")
MODES = ("default", "jobs1")


def ffmpeg_pictures(video):
    """FFmpeg's pictures, one thread, in its output order: (columns, row means, sizes).

    PPM through a pipe names every picture's size, so a stream whose size changes
    is seen as such instead of being read out of step."""
    # showinfo logs each picture's time; its log goes to a file, so that neither
    # pipe fills and stalls FFmpeg while the other is read.
    cmd = ["ffmpeg", "-nostdin", "-v", "info", "-threads", "1", "-i", video,
           "-map", "0:v:0", "-an", "-sn", "-dn", "-fps_mode", "passthrough",
           "-vf", "showinfo", "-pix_fmt", "rgb24", "-c:v", "ppm", "-f", "image2pipe", "-"]
    log = tempfile.TemporaryFile()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=log)
    out = proc.stdout
    columns, means, sizes = [], [], []
    centre = None

    def token():
        chars = b""
        while True:
            c = out.read(1)
            if not c:
                return None
            if c.isspace():
                if chars:
                    return chars
                continue
            chars += c

    while True:
        magic = token()
        if magic is None:
            break
        width, height, _maxval = int(token()), int(token()), int(token())
        data = out.read(width * height * 3)
        picture = np.frombuffer(data, np.uint8).reshape(height, width, 3)
        if centre is None:
            centre = width // 2
        sizes.append((width, height))
        columns.append(picture[:, min(centre, width - 1), :].astype(np.int16))
        # The barcode's column is each row's mean, rounded to the nearest value.
        means.append(np.floor(picture.mean(axis=1, dtype=np.float64) + 0.5).astype(np.int16))
    proc.wait()
    log.seek(0)
    text = log.read().decode(errors="replace")
    times = [float(t) for t in re.findall(r"\] n: *\d+ pts: *-?\d+ pts_time:(-?[0-9.e+-]+)", text)]
    errors = [line for line in text.splitlines() if "error" in line.lower()]
    return columns, means, sizes, centre, times, "; ".join(errors)[:200]


def slots_needed(times, frame=None):
    """How many timeline slots FFmpeg's own times call for: a picture each, and a
    gap of k typical spacings k slots, so that pauses count; times that go back or
    stand still take one slot. An AVI's frame is its chunk (`frame`, in seconds),
    however many of them are empty between two pictures."""
    gaps = [b - a for a, b in zip(times, times[1:])]
    positive = sorted(g for g in gaps if g > 0)
    if not positive:
        return len(times)
    spacing = frame or positive[len(positive) // 2]
    return 1 + sum(max(1, round(g / spacing)) if g > 0 else 1 for g in gaps)


def read_bmp(path):
    """The scanner's BMP as rows top to bottom of RGB (24- or 32-bit, either way up)."""
    with open(path, "rb") as f:
        data = f.read()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    bpp = int.from_bytes(data[28:30], "little")
    channels = bpp // 8
    stride = (width * channels + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, count=stride * abs(height), offset=offset)
    rows = rows.reshape(abs(height), stride)[:, : width * channels].reshape(abs(height), width, channels)
    if height > 0:
        rows = rows[::-1]
    return rows[:, :, 2::-1].astype(np.int16)


def read_csv(path):
    with open(path) as f:
        lines = f.read().splitlines()
    head = lines[0].split(",")
    return [dict(zip(head, line.split(","))) for line in lines[1:] if line]


def ranges(numbers):
    """[3, 4, 5, 9] -> '3–5, 9', at most a few ranges, so that a cell stays short."""
    out, start, prev = [], None, None
    for n in numbers:
        if start is None:
            start = prev = n
        elif n == prev + 1:
            prev = n
        else:
            out.append((start, prev))
            start = prev = n
    if start is not None:
        out.append((start, prev))
    text = ", ".join(f"{a}" if a == b else f"{a}–{b}" for a, b in out[:3])
    return text + (", …" if len(out) > 3 else "")


def run_scan(scanner, args, work, tag):
    image = os.path.join(work, tag + ".bmp")
    csv = os.path.join(work, tag + ".csv")
    for path in (image, csv):
        if os.path.exists(path):
            os.unlink(path)
    cmd = [scanner, "--native", "--quiet", *args, "--timecodes", csv, VIDEO, image]
    started = time.monotonic()
    try:
        proc = subprocess.run(cmd, capture_output=True, timeout=SCAN_TIMEOUT)
        rc, err = proc.returncode, proc.stderr.decode(errors="replace").strip()
    except subprocess.TimeoutExpired:
        rc, err = "timeout", f"no result after {SCAN_TIMEOUT} s"
    result = {"rc": rc, "stderr": err, "seconds": round(time.monotonic() - started, 2),
              "image": None, "rows": None, "hash": None}
    if rc == 0 and os.path.exists(image) and os.path.exists(csv):
        with open(image, "rb") as f:
            blob = f.read()
        with open(csv, "rb") as f:
            blob_csv = f.read()
        result["hash"] = hashlib.sha256(blob).hexdigest() + hashlib.sha256(blob_csv).hexdigest()
        result["image"] = read_bmp(image)
        result["rows"] = read_csv(csv)
    return result


def picture_of_frame(rows):
    """Timeline frame -> FFmpeg's picture number, from a full run's CSV: pictures come
    in order, one more at every row that is not a repeat. Rows before the first
    decodable picture stand in for it (repeats too), so they count as picture 0."""
    mapping, count = {}, -1
    for row in rows:
        if row["repeat"] != "1":
            count += 1
        mapping[int(row["frame"])] = max(count, 0)
    return mapping


def compare(scan, reference, mapping, tolerance):
    """Each strip against the picture its CSV's frame names: (wrong strips, their
    best matches, the largest difference among the right ones, the worst one, the
    strips past FFmpeg's last picture)."""
    image, rows = scan["image"], scan["rows"]
    stack = np.stack(reference)
    wrong, shows, worst_right, worst, past = [], [], 0, 0, []
    for row in rows:
        strip, frame = int(row["strip"]), int(row["frame"])
        position = int(row["position"])
        # The scanner shows the pictures after an MP4's edit list ends it early,
        # which FFmpeg leaves out: nothing to compare them with.
        if frame in mapping and mapping[frame] >= len(stack):
            past.append(strip)
            continue
        if frame not in mapping or position >= image.shape[1]:
            wrong.append(strip)
            shows.append(None)
            continue
        want = mapping[frame]
        got = image[:, position, :]
        if got.shape != stack[want].shape:
            wrong.append(strip)
            shows.append(None)
            continue
        diff = int(np.abs(got - stack[want]).max())
        worst = max(worst, diff)
        if diff <= tolerance:
            worst_right = max(worst_right, diff)
            continue
        wrong.append(strip)
        diffs = np.abs(stack - got).max(axis=(1, 2))
        best = int(diffs.argmin())
        shows.append(best if diffs[best] <= tolerance else None)
    return wrong, shows, worst_right, worst, past


def judge(check, scan, reference, mapping, pictures, slots, tolerance):
    """One run's verdict: (passed, reason)."""
    if scan["rc"] != 0:
        first = scan["stderr"].splitlines()[0] if scan["stderr"] else ""
        first = first.replace(f'"{VIDEO}"', "it").replace("lumirack-scan: ", "")[:70]
        return False, f"exit {scan['rc']}" + (f": {first}" if first else "")
    if scan["image"] is None:
        return False, "no image or CSV"
    if mapping is None:
        return False, "no full run to name pictures by"
    rows = scan["rows"]
    reasons = []
    wrong, shows, worst_right, worst, past = compare(scan, reference, mapping, tolerance)
    if wrong:
        named = [s for s in shows if s is not None]
        text = f"strips {ranges(wrong)} wrong" if len(wrong) > 1 else f"strip {wrong[0]} wrong"
        text += f" ({len(wrong)}/{len(rows)}"
        if named:
            text += f"; show pictures {ranges(sorted(set(named)))}"
        elif worst > tolerance:
            text += f"; off by up to {worst}"
        reasons.append(text + ")")
    if check == "full":
        shown = sum(1 for row in rows if row["repeat"] != "1")
        repeats = len(rows) - shown
        if shown < pictures:
            reasons.append(f"{pictures - shown} of {pictures} pictures lost")
        elif shown > pictures + len(past):
            reasons.append(f"{shown - pictures} strips more than {pictures} pictures")
        # Pauses and empty chunks repeat a picture, as many times as FFmpeg's own
        # times leave room for; a timeline longer than that is laid at a finer
        # rate than the pictures need.
        if slots is not None and len(rows) > slots * 1.1 + 2:
            reasons.append(f"{repeats} repeats (FFmpeg's times need {slots - pictures})")
    note = f"; {len(past)} past FFmpeg's last picture" if past else ""
    if reasons:
        return False, "; ".join(reasons) + note
    return True, (f"±{worst_right}" if worst_right else "") + note


def check(opts):
    global VIDEO, SCAN_TIMEOUT
    VIDEO, SCAN_TIMEOUT = opts.video, opts.timeout
    os.makedirs(opts.work, exist_ok=True)
    started = time.monotonic()
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,pix_fmt,r_frame_rate:format=format_name", "-of", "json", opts.video],
        capture_output=True, text=True)
    info = json.loads(probe.stdout or "{}")
    stream = (info.get("streams") or [{}])[0]
    container = info.get("format", {}).get("format_name", "?").split(",")[0]
    result = {"package": opts.package, "kind": opts.kind, "video": opts.video,
              "codec": f"{stream.get('codec_name', '?')} {stream.get('pix_fmt', '')}".strip(),
              "container": container, "checks": {}, "notes": []}

    columns, means, sizes, centre, times, ffmpeg_err = ffmpeg_pictures(opts.video)
    chunk = None
    if container == "avi":
        num, _, den = stream.get("r_frame_rate", "0/1").partition("/")
        chunk = int(den or 1) / int(num) if int(num or 0) > 0 else None
    slots = slots_needed(times, chunk) if len(times) == len(columns) else None
    result["pictures"] = len(columns)
    if not columns:
        result["notes"].append("FFmpeg decodes no picture: " + ffmpeg_err[:80])
        result["seconds"] = round(time.monotonic() - started, 1)
        return result
    if len(set(sizes)) > 1:
        result["notes"].append(f"picture size changes ({len(set(sizes))} sizes)")
    width, height = sizes[0]

    # Every cut at the centre column, one column a strip, so that one column of
    # FFmpeg's pictures checks them all; the line runs down that column.
    cuts = {
        "full": ["-w", "1", "--slit-x", str(centre)],
        "strips": ["-w", "1", "--slit-x", str(centre), "--strips", None],
        "keyframes": ["-w", "1", "--slit-x", str(centre), "--strips", None, "--keyframes"],
        "barcode": ["--barcode"],
        "line": ["--line", f"{centre},0,{centre},{height - 1}", "-w", "1"],
    }
    readers = {"default": [], "jobs1": ["--jobs", "1"]}
    scans = {}
    for check_name in CHECKS:
        for mode in MODES:
            args = list(cuts[check_name])
            if None in args:
                full = scans[("full", "jobs1")][0]
                frames = len(full["rows"]) if full["rows"] else len(columns)
                args[args.index(None)] = str(max(1, min(20, frames)))
            runs = [run_scan(opts.scanner, args + readers[mode], opts.work,
                             f"{check_name}-{mode}-{i}") for i in range(opts.repeat)]
            scans[(check_name, mode)] = runs

    full_j1 = scans[("full", "jobs1")][0]
    mapping = picture_of_frame(full_j1["rows"]) if full_j1["rows"] else None
    for check_name in CHECKS:
        reference = means if check_name == "barcode" else columns
        cell = {}
        for mode in MODES:
            runs = scans[(check_name, mode)]
            ok, reason = judge(check_name, runs[0], reference, mapping, len(columns), slots,
                               opts.tolerance)
            distinct = len({r["hash"] for r in runs})
            if len(runs) > 1 and distinct > 1:
                ok = False
                reason = "; ".join(x for x in (reason, f"{distinct} images in {len(runs)} runs")
                                   if x and not x.startswith("±"))
            cell[mode] = {"ok": ok, "reason": reason,
                          "seconds": runs[0]["seconds"], "stderr": runs[0]["stderr"][:200]}
        if check_name == "line":
            # A line down a column is that column's slit, exactly.
            for mode in MODES:
                line, slit = scans[("line", mode)][0]["image"], scans[("full", "jobs1")][0]["image"]
                if line is not None and slit is not None and line.shape == slit.shape:
                    gap = int(np.abs(line - slit).max())
                    if gap:
                        cell[mode]["ok"] = False
                        cell[mode]["reason"] = "; ".join(
                            x for x in (cell[mode]["reason"], f"differs from the slit by up to {gap}")
                            if x and not x.startswith("±"))
        # The readers' promise: the same image and CSV, byte for byte, as one reader.
        first_default = scans[(check_name, "default")][0]["hash"]
        first_jobs1 = scans[(check_name, "jobs1")][0]["hash"]
        cell["same_as_jobs1"] = (None if first_default is None and first_jobs1 is None
                                 else first_default == first_jobs1)
        result["checks"][check_name] = cell
    if full_j1["stderr"]:
        line = full_j1["stderr"].splitlines()[0].replace(opts.video, "it")
        result["notes"].append("stderr: " + line.replace("lumirack-scan: ", "")[:90])
    result["seconds"] = round(time.monotonic() - started, 1)
    return result


def cell_text(cell):
    d, j = cell["default"], cell["jobs1"]
    if d["ok"] and j["ok"]:
        reason = j["reason"].lstrip("; ")
        text = "pass" + ("" if not reason else f" {reason}" if reason.startswith("±") and ";" not in reason
                         else f" ({reason})")
    elif not d["ok"] and not j["ok"] and d["reason"] == j["reason"]:
        text = f"FAIL: {d['reason']}"
    else:
        parts = []
        if not d["ok"]:
            parts.append(f"default: {d['reason']}")
        if not j["ok"]:
            parts.append(f"--jobs 1: {j['reason']}")
        text = "FAIL " + "; ".join(parts)
    return text.replace("|", "/")


def table(opts):
    results = []
    for path in opts.results:
        with open(path) as f:
            results.append(json.load(f))
    results.sort(key=lambda r: (r.get("order", 0)))
    head = ["package", "file", "codec / container", "pictures", *CHECKS, "readers", "notes"]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    totals = {c: 0 for c in (*CHECKS, "readers")}
    for r in results:
        cells = []
        for c in CHECKS:
            if c in r["checks"]:
                text = cell_text(r["checks"][c])
                totals[c] += text.startswith("pass")
                cells.append(text)
            else:
                cells.append("—")
        # Where neither run wrote an image there is nothing to compare.
        compared = [c for c in CHECKS if r["checks"].get(c, {}).get("same_as_jobs1") is not None]
        differ = [c for c in compared if not r["checks"][c]["same_as_jobs1"]]
        readers = "—" if not compared else "pass" if not differ else (
            "FAIL: " + ", ".join(differ) + " differ from --jobs 1")
        totals["readers"] += readers == "pass"
        name = os.path.basename(r["video"])
        cells = [r["package"], name, f"{r['codec']} / {r['container']}", str(r["pictures"]),
                 *cells, readers, "; ".join(r["notes"]).replace("|", "/")]
        print("| " + " | ".join(cells) + " |")
    print()
    print(f"{len(results)} videos; passed: " +
          ", ".join(f"{c} {totals[c]}" for c in (*CHECKS, "readers")))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("check")
    c.add_argument("--scanner", required=True)
    c.add_argument("--work", required=True)
    c.add_argument("--video", required=True)
    c.add_argument("--kind", default="")
    c.add_argument("--package", default="")
    c.add_argument("--order", type=int, default=0)
    c.add_argument("--repeat", type=int, default=1)
    c.add_argument("--tolerance", type=int, default=DEFAULT_TOLERANCE)
    c.add_argument("--timeout", type=int, default=300)
    c.add_argument("--out", required=True)
    t = sub.add_parser("table")
    t.add_argument("results", nargs="*")
    opts = parser.parse_args()
    if opts.command == "check":
        result = check(opts)
        result["order"] = opts.order
        with open(opts.out + ".part", "w") as f:
            json.dump(result, f)
        os.replace(opts.out + ".part", opts.out)
    else:
        table(opts)


if __name__ == "__main__":
    sys.exit(main())
