# Sourced by the scripts: the one setting of how many build (and test) jobs run
# at a time. BUILD_JOBS=n sets it; the default is the number of cores, at most 8,
# since the machines this is built on are often shared.
build_jobs=${BUILD_JOBS:-$(nproc)}
[[ -n ${BUILD_JOBS:-} ]] || ((build_jobs <= 8)) || build_jobs=8
