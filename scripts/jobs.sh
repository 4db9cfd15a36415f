# Sourced by the scripts: the build settings they share. BUILD_JOBS=n sets how
# many build (and test) jobs run at a time; the default is the number of cores,
# at most 8, since the machines this is built on are often shared.
# OTHELLO_WERROR=ON (as .ci/run sets it) makes every build treat a warning as an error.
build_jobs=${BUILD_JOBS:-$(nproc)}
[[ -n ${BUILD_JOBS:-} ]] || ((build_jobs <= 8)) || build_jobs=8
werror=${OTHELLO_WERROR:-OFF}
