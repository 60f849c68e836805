"""The frame's units include each other one way only: frame.hpp includes them
bottom-up, and no unit (header or source) includes one listed after it."""

import pathlib
import re

FRAME = pathlib.Path(__file__).resolve().parents[1] / "frame"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def includes(path):
    return INCLUDE.findall(path.read_text())


def test_every_unit_includes_only_units_below_it():
    order = [pathlib.Path(name).stem for name in includes(FRAME / "frame.hpp")]
    files = sorted(FRAME.glob("*.hpp")) + sorted(FRAME.glob("*.cpp"))
    units = {path.stem for path in files} - {"frame"}
    assert sorted(order) == sorted(units), "frame.hpp includes every unit once"
    layer = {unit: position for position, unit in enumerate(order)}
    upward = [
        f"{path.name} includes {name}"
        for path in files if path.stem != "frame"
        for name in includes(path)
        # A source includes its own header; anything else must lie below.
        if not (path.suffix == ".cpp" and name == f"{path.stem}.hpp")
        and layer[pathlib.Path(name).stem] >= layer[path.stem]
    ]
    assert upward == []
