"""Parameter tables checked by the compiler: a table that disagrees with its
native entry point, or holds more parameters than a call can, does not build."""

import pathlib
import shutil
import subprocess
import sysconfig

import pytest

FRAME = pathlib.Path(__file__).resolve().parents[1] / "frame"

ENTRY = """
int entry(Py_ssize_t, frame::ConstDoubleView, std::int32_t, frame::IndexView, frame::DoubleView, int) noexcept {
    return 0;
}
"""
THIRTEEN = ", ".join(f'{{"p{i}", frame::Kind::Object}}' for i in range(13))


def compile_snippet(tmp_path, body):
    """Compiles `body` against the frame's headers; the compiler's result."""
    compiler = shutil.which("c++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    source = tmp_path / "table.cpp"
    source.write_text('#include "function.hpp"\nnamespace {\n' + body + "\n}  // namespace\n")
    return subprocess.run(
        [compiler, "-std=c++20", "-fsyntax-only", "-fno-exceptions", f"-I{FRAME}",
         f"-I{sysconfig.get_paths()['include']}", str(source)],
        capture_output=True, text=True, timeout=120)


def test_a_table_that_matches_its_entry_builds(tmp_path):
    done = compile_snippet(tmp_path, ENTRY + """
constexpr auto kParams = frame::native_params<entry>({"startIdx", "inReal", "period", "outBegIdx", "outReal"});
static_assert(kParams[1].kind == frame::Kind::DoubleBuffer && kParams[2].kind == frame::Kind::Int32);
static_assert(kParams[3].kind == frame::Kind::IndexBuffer && kParams[4].kind == frame::Kind::DoubleBuffer);
constexpr auto kPlain = frame::params({{"real", frame::Kind::Object, "np.ndarray"}});
""")
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("body, refusal", [
    (ENTRY + 'constexpr auto kParams = frame::native_params<entry>({"a", "b", "c", "d"});',
     "one name for each parameter of the entry point"),
    (ENTRY + 'constexpr auto kParams = frame::native_params<entry>({"a", "b", "c", "d", "e", "f"});',
     "one name for each parameter of the entry point"),
    ("int entry(frame::BufferView, int) noexcept { return 0; }\n"
     'constexpr auto kParams = frame::native_params<entry>({"a"});',
     "an entry point parameter of no known kind"),
    ("int entry(double) noexcept { return 0; }\n"
     'constexpr auto kParams = frame::native_params<entry>({"a"});',
     "an entry point ends with the dispatch flag"),
    (f"constexpr auto kParams = frame::params({{{THIRTEEN}}});",
     "more parameters than a call holds"),
    ("int entry(" + "double, " * 13 + "int) noexcept { return 0; }\n"
     "constexpr auto kParams = frame::native_params<entry>({" + ", ".join(f'"p{i}"' for i in range(13)) + "});",
     "more parameters than a call holds"),
], ids=["too-few-names", "too-many-names", "view-of-no-kind", "no-dispatch-flag", "plain-beyond-the-maximum",
        "entry-beyond-the-maximum"])
def test_a_table_that_disagrees_does_not_build(tmp_path, body, refusal):
    done = compile_snippet(tmp_path, body)
    assert done.returncode != 0
    assert refusal in done.stderr
