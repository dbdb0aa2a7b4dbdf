#!/usr/bin/env python3
"""Draws the benchmark's CSV figures as one SVG chart with gnuplot.

Usage: chart.py FIGURES.csv CHART.svg|CHART.png
Three panels: ns per call on one thread, binding against the same loads
by hand, and throughput against the thread count.
"""
import csv
import os
import subprocess
import sys
import tempfile


def short(name):
    for a, b in (("SQLGetDatabaseNames", "SQL"), ("DBUGetVersion", "DBU"), (", GetProcAddress", " by address"),
                 (", import library", " import lib"), ("locking forwarder", "locking"), (" (limit)", "")):
        name = name.replace(a, b)
    return name


def bind_label(name):
    operation, services = name.split(", ")
    operation = "first bind" if operation.startswith("first") else "unbind+rebind"
    return "%s\\n(%s)" % (operation, services)


def main(source, target):
    info, rows = [], []
    with open(source, newline="") as f:
        lines = [line for line in f]
    info = [line[1:].strip() for line in lines if line.startswith("#")]
    rows = list(csv.DictReader(line for line in lines if not line.startswith("#")))
    calls = [r for r in rows if r["section"] == "call"]
    binds = [r for r in rows if r["section"] == "bind"]
    paths = []
    for r in rows:
        if r["section"] == "throughput" and r["row"] not in paths:
            paths.append(r["row"])

    work = tempfile.mkdtemp(prefix="bench-chart-")
    with open(os.path.join(work, "calls.dat"), "w") as f:
        for i, r in enumerate(calls):
            f.write('%d %s %s %s "%s"\n' % (i, r["median"], r["p25"], r["p75"], short(r["row"])))
    # Bind pairs: library and by hand side by side, for each operation.
    with open(os.path.join(work, "bind.dat"), "w") as f:
        library = [r for r in binds if "by hand" not in r["row"]]
        for i, r in enumerate(library):
            hand = next(h for h in binds if h["row"] == r["row"].replace(", ", " by hand, "))
            f.write('%d %s %s %s %s %s %s "%s"\n' % (i, r["median"], r["p25"], r["p75"], hand["median"], hand["p25"],
                                                      hand["p75"], bind_label(r["row"])))
    for k, p in enumerate(paths):
        with open(os.path.join(work, "thr%d.dat" % k), "w") as f:
            for r in rows:
                if r["section"] == "throughput" and r["row"] == p:
                    f.write("%s %s %s %s\n" % (r["threads"], r["median"], r["p25"], r["p75"]))

    subtitle = "; ".join(info).replace('"', "'")
    plots = ", ".join("'%s/thr%d.dat' using 1:2:3:4 with yerrorlines lw 2 pt 7 title '%s'" % (work, k, p)
                      for k, p in enumerate(paths))
    terminal = ("pngcairo size 1500,520 font 'sans,10' background rgb 'white'" if target.endswith(".png")
                else "svg size 1500,520 dynamic font 'sans,11' background rgb 'white'")
    script = f"""
set terminal {terminal}
set output '{target}'
set bmargin 7
set multiplot layout 1,3 title "qarnith.dll calling path — {subtitle}"
set style fill solid 0.7 border -1
set grid ytics
set boxwidth 0.7
set title 'One thread: ns per call (median, quartiles)'
set ylabel 'ns per call'
set xtics rotate by -35 left nomirror
set yrange [0:*]
set xrange [-0.7:{len(calls) - 0.3}]
plot '{work}/calls.dat' using 1:2:xtic(5) with boxes lc rgb '#4a7ab5' notitle, \\
     '' using 1:2:3:4 with yerrorbars lc rgb 'black' pt 0 notitle, \\
     '' using 1:($4):(sprintf('%.1f',$2)) with labels offset 0,0.7 font ',9' notitle
set title 'Binding: library vs the same loads by hand (µs)'
set ylabel 'microseconds'
set boxwidth 0.35
set xtics norotate center
set xrange [-0.6:{max(len(binds) // 2, 1) - 0.4}]
set key top left
plot '{work}/bind.dat' using ($1-0.18):2:xtic(8) with boxes lc rgb '#4a7ab5' title 'library', \\
     '' using ($1-0.18):2:3:4 with yerrorbars lc rgb 'black' pt 0 notitle, \\
     '' using ($1+0.18):5 with boxes lc rgb '#c0c0c0' title 'by hand', \\
     '' using ($1+0.18):5:6:7 with yerrorbars lc rgb 'black' pt 0 notitle
set title 'Throughput, all threads (million calls per second)'
set ylabel 'Mcalls/s (log scale)'
set xlabel 'threads'
set logscale y
set autoscale x
set yrange [*:*]
set xtics autofreq
set key center right
plot {plots}
unset multiplot
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=True)
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
