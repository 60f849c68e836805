# Sourced by the scripts that make a virtual environment: find_python312
# prints the path of a Python 3.12 interpreter (python3.12 on PATH, else one
# under pyenv) or fails.

is_python312() {
    "$1" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' >/dev/null 2>&1
}

find_python312() {
    if command -v python3.12 >/dev/null 2>&1 && is_python312 python3.12; then
        command -v python3.12
        return 0
    fi
    local roots=()
    if command -v pyenv >/dev/null 2>&1; then
        roots+=("$(pyenv root)")
    fi
    roots+=("${PYENV_ROOT:-$HOME/.pyenv}")
    local root candidate
    for root in "${roots[@]}"; do
        for candidate in "$root"/versions/3.12.*/bin/python3.12; do
            if [ -x "$candidate" ] && is_python312 "$candidate"; then
                echo "$candidate"
                return 0
            fi
        done
    done
    echo "korvel needs Python 3.12: found none as python3.12 on PATH or under pyenv (pyenv root)/versions/3.12.*" >&2
    return 1
}
