# Sourced by every script first, with its arguments: the command-line rules of
# the tools, for scripts. --help (or -h) anywhere prints the script's opening
# comment (its usage) and exits 0; a refused argument is one line
# "NAME: what" on standard error and exit status 2. Both happen before the
# script installs, builds or writes anything.
args_name=${0##*/}

args_usage() { awk 'NR > 1 { if (!/^#/) exit; sub(/^# ?/, ""); print }' "$0"; }

args_refuse() {
  echo "$args_name: $* (--help shows the usage)" >&2
  exit 2
}

for args_word; do
  if [[ $args_word == --help || $args_word == -h ]]; then
    args_usage
    exit 0
  fi
done
unset args_word

# args_check MAX OPTION... -- "$@": refuses an option that is not one of
# OPTION (a name ending in "=" takes a value, as the next argument or after
# "="), and more than MAX other arguments; those are left in `args`, the
# options given in `args_options` (" --name --other ").
args_check() {
  local max=$1 known=" " word name
  shift
  while (($#)) && [[ $1 != -- ]]; do
    known+="$1 "
    shift
  done
  (($#)) && shift
  args=()
  args_options=" "
  while (($#)); do
    word=$1
    shift
    if [[ $word != -?* ]]; then
      args+=("$word")
      continue
    fi
    name=${word%%=*}
    if [[ $known == *" $name= "* ]]; then
      if [[ $word != *=* ]]; then
        (($#)) || args_refuse "$name needs a value"
        shift
      fi
    elif [[ $known != *" $word "* ]]; then
      args_refuse "unknown option $word"
    fi
    args_options+="$name "
  done
  ((${#args[@]} <= max)) || args_refuse "unexpected argument '${args[max]}'"
}

# args_whole NAME VALUE MIN MAX: refuses VALUE unless it is a whole number from
# MIN to MAX in plain decimal.
args_whole() {
  [[ $2 =~ ^[0-9]{1,9}$ ]] && ((10#$2 >= $3 && 10#$2 <= $4)) ||
    args_refuse "$1 must be a whole number from $3 to $4, not '$2'"
}
