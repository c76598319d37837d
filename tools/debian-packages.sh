# shellcheck shell=bash
# Debian packages for the recipes' and benchmarks' install-deps (sourced, not run): what
# they install from this machine's release, and what they only download and unpack into a
# cache of their own. Each function prints one line when it does something and nothing when
# all is in place.

DEBIAN_SUDO=()
if [[ $(id -u) -ne 0 ]]; then DEBIAN_SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

# debian_install TAG PACKAGE...: installs those of the packages that are not installed.
debian_install() {
  local tag=$1 package missing=()
  shift
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  (( ${#missing[@]} )) || return 0
  echo "$tag: installing ${missing[*]}" >&2
  "${DEBIAN_SUDO[@]}" apt-get update -qq
  "${DEBIAN_SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# debian_unpack TAG ROOT PACKAGE [--wildcards PATTERN... | --regex REGEX]: downloads the
# package and unpacks it, never installed, into ROOT/PACKAGE: whole, only its files that
# match the tar wildcards, or only those whose path matches the extended regex (case
# ignored). Done once: ROOT/.unpacked/PACKAGE marks it done.
debian_unpack() {
  local tag=$1 root=$2 package=$3 tmp deb
  shift 3
  [[ -e "$root/.unpacked/$package" ]] && return 0
  echo "$tag: unpacking $package into $root/$package" >&2
  tmp=$(mktemp -d)
  # apt downloads as its own unprivileged user, which must be able to write the folder.
  chmod 777 "$tmp"
  (cd "$tmp" && apt-get download -qq "$package" >/dev/null 2>&1) ||
    { "${DEBIAN_SUDO[@]}" apt-get update -qq && (cd "$tmp" && apt-get download -qq "$package" >/dev/null); }
  deb=$(echo "$tmp/${package}"_*.deb)
  rm -rf "${root:?}/$package"
  mkdir -p "$root/$package" "$root/.unpacked"
  case ${1:-} in
    "") dpkg-deb -x "$deb" "$root/$package" ;;
    --wildcards)
      shift
      dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$root/$package" --wildcards "$@" ;;
    --regex)
      local members
      mapfile -t members < <(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -i -E "$2")
      (( ${#members[@]} )) || { echo "$tag: no file of $package matches $2" >&2; rm -rf "$tmp"; return 1; }
      dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$root/$package" "${members[@]}" ;;
    *) echo "debian_unpack: unknown selection $1" >&2; rm -rf "$tmp"; return 2 ;;
  esac
  rm -rf "$tmp"
  touch "$root/.unpacked/$package"
}
