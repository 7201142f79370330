# Checks the Debian packages a build needs; installs the missing ones when run
# as root, otherwise says what to install. Sourced by the other scripts.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Please install: ${missing[*]} (or their equivalents on your system)" >&2
        return 1
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing build dependencies. Install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "Installing ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Makes sure a command is there: when it is not, its Debian package is
# installed (as root) or named. Fails with a message rather than letting a
# script go on without the tool.
ensure_command() {
    local command=$1 package=$2
    command -v "$command" >/dev/null 2>&1 && return 0
    if ! ensure_packages "$package"; then
        echo "$command is needed and missing (Debian package $package)" >&2
        return 1
    fi
    if ! command -v "$command" >/dev/null 2>&1; then
        echo "$command is not on PATH, although its package $package is installed" >&2
        return 1
    fi
}
