"""The benchmarks' pictures: figures against a quantity, as PNG files
(matplotlib, Debian's python3-matplotlib)."""

import matplotlib

matplotlib.use("Agg")  # no display: files only
import matplotlib.pyplot as pyplot  # noqa: E402


def against(path, series, quantity, title):
    """Loss (%) and CPU µs a message against `quantity` (on a log scale),
    side by side, a line for each receiver: `series` maps a receiver's name
    to its points (quantity, lost %, µs a message). Returns the path."""
    figure, (loss, cpu) = pyplot.subplots(1, 2, figsize=(11, 4.2))
    for name, points in series.items():
        points = sorted(points)
        xs = [p[0] for p in points]
        loss.plot(xs, [p[1] for p in points], marker="o", label=name)
        cpu.plot(xs, [p[2] for p in points], marker="o", label=name)
    ticks = sorted({p[0] for points in series.values() for p in points})
    for axes, label in ((loss, "lost, %"), (cpu, "CPU µs a message shown")):
        axes.set_xscale("log")
        axes.set_xticks(ticks, [f"{tick:,}" for tick in ticks])
        axes.minorticks_off()
        axes.set_xlabel(quantity)
        axes.set_ylabel(label)
        axes.grid(True, which="both", alpha=0.3)
    loss.set_ylim(bottom=0)
    cpu.set_ylim(bottom=0)
    cpu.legend(fontsize="small")
    figure.suptitle(title)
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    pyplot.close(figure)
    return path
