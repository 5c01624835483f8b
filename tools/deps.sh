# Installs the Debian packages named as arguments that this machine lacks. Sourced by the
# project's scripts; uses sudo when not run as root.
install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq ${APT_INSTALL_FLAGS:-} \
        "${missing[@]}"
}

# The same without what the packages only recommend (wine alone would bring a desktop's worth).
install_missing_without_recommends() {
    APT_INSTALL_FLAGS=--no-install-recommends install_missing "$@"
}

# Lets apt install packages built for another Debian architecture (multiarch), such as
# libc6:arm64; the next install_missing then reads that architecture's package lists.
add_architecture() {
    dpkg --print-foreign-architectures | grep -qx "$1" && return 0
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" dpkg --add-architecture "$1"
}
