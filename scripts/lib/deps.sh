# Debian packages the project needs, and a way to install the missing ones.
# Sourced by the project's scripts.

VELLUMIX_BUILD_PACKAGES=(cmake g++ make libcups2-dev)
# cups-filters: the filters that turn text, images and raster into PDF on
# the way to the backend, as on every Debian CUPS (the package cups pulls
# it in), and pdftopdf, which lays out a job's pages; qpdf selects them
# and counts the pages of every PDF made for the scheduler's accounting.
VELLUMIX_RUN_PACKAGES=(ghostscript cups-daemon cups-client qpdf cups-filters)
# The printer application's PDFs of images and raster pages.
VELLUMIX_BUILD_PACKAGES+=(pkg-config libqpdf-dev libpng-dev zlib1g-dev)
# The printer application: PAPPL, and PAM for its password checks.
VELLUMIX_BUILD_PACKAGES+=(libpappl-dev libpam0g-dev)
VELLUMIX_RUN_PACKAGES+=(libpappl1 libpam-runtime)
# cups: cups-deviced, which device discovery through the scheduler needs;
# cups-ipp-utils: ipptool, which asks the scheduler for a job's state.
# enscript: PostScript documents with a title of their own.
# lintian, dpkg-dev (dpkg-shlibdeps): build and check the Debian package.
# git: scripts/test runs scripts/try in a fresh clone.
# clang, libclang-rt-dev: the fuzz targets (libFuzzer and the sanitizer runtime).
VELLUMIX_TEST_PACKAGES=("${VELLUMIX_BUILD_PACKAGES[@]}" "${VELLUMIX_RUN_PACKAGES[@]}"
  libgtest-dev libnss-wrapper poppler-utils cups cups-ipp-utils enscript lintian dpkg-dev git clang libclang-rt-dev)
# imagemagick makes test images.
VELLUMIX_TEST_PACKAGES+=(imagemagick)
# The printer application's tests: CUPS's ipp backend as a client,
# accounts with passwords (passwd), the web pages (chromium, curl).
VELLUMIX_TEST_PACKAGES+=(passwd util-linux procps chromium curl)
# iproute2: ip, a network namespace without IPv6 for the listener test;
# ss, which process listens on a printer application test's port.
VELLUMIX_TEST_PACKAGES+=(iproute2)
# python3: IPP clients that send credentials up front, stream documents in
# chunks or hold thousands of connections open.
VELLUMIX_TEST_PACKAGES+=(python3)
# systemd: systemd-analyze, which checks the service unit offline
# (installing it starts nothing where systemd is not running).
VELLUMIX_TEST_PACKAGES+=(systemd)
# avahi-daemon, avahi-utils, dbus-daemon: the DNS-SD test's own daemons and
# avahi-browse, in namespaces of the test's own (installing them starts
# nothing where systemd is not running).
VELLUMIX_TEST_PACKAGES+=(avahi-daemon avahi-utils dbus-daemon)

# ensure_packages PKG...: as root, apt-get installs those not yet installed
# (running apt-get update once first); as a normal user it only says which
# are missing and fails.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    return 1
  fi
  echo "installing: ${missing[*]}" >&2
  if [ -z "${VELLUMIX_APT_UPDATED:-}" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    export VELLUMIX_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
