# Sourced by the build scripts: installs the Debian packages the build needs, then sets `jobs`
# (all cores) and `launcher` (the compiler cache, when there is one) for CMake.
scripts/install-deps.sh

jobs="$(nproc)"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
