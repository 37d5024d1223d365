# Sourced by the Windows build scripts. fetch_debian_source PACKAGE DIR
# downloads PACKAGE's Debian 12 source package into DIR with apt-get (which
# checks its signature against the archive keys). apt-get source needs a
# deb-src entry; Debian 12 images usually have only binary ones, so one is
# added for bookworm, pointing at the same archive as the first entry.
fetch_debian_source() {
  local package=$1 dir=$2
  if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local uri
    # Either file may be missing (a machine has one style or the other): no
    # match must not end the script under set -e. A one-line entry may carry
    # [options] before its address.
    uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    [ -n "$uri" ] || uri=$(awk '/^deb[ \t]/ { sub(/\[[^]]*\][ \t]*/, ""); print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
    [ -n "$uri" ] || uri=http://deb.debian.org/debian
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uri" > /etc/apt/sources.list.d/lumaproof-src.sources
    apt-get update -qq
  fi
  mkdir -p "$dir"
  (cd "$dir" && apt-get source --download-only "$package")
}
