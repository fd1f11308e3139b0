# bash completion for ruvo(1)
_ruvo() {
  local cur prev command i
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      encode|decode|test|info|record|tag) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "encode decode test info record tag --help --version" -- "$cur"))
    return
  fi
  case $prev in
    -o|--output) compopt -o filenames; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --output-dir) compopt -o filenames; COMPREPLY=($(compgen -d -- "$cur")); return ;;
    -j|--jobs|--seconds|--rate|--channels|--skip|--until|-T|--tag|--set|--remove) return ;;
    --device)
      COMPREPLY=($(compgen -W "default $(aplay -L 2>/dev/null | grep -v '^ ')" -- "$cur"))
      return ;;
  esac
  local options pattern
  case $command in
    encode)
      options="-o --output --output-dir -c --stdout -f --force --skip-existing --delete-input
               -j --jobs -q --quiet -v --verbose -V --verify --best --allow-truncated
               --no-trailer -T --tag --keep-foreign-metadata --raw --rate --channels -h --help"
      pattern='@(wav|WAV|raw|RAW)' ;;
    decode)
      options="-o --output --output-dir -c --stdout -f --force --skip-existing --delete-input
               -j --jobs -q --quiet -v --verbose --keep-partial -F --decode-through-errors
               --no-tags --skip --until --raw -h --help"
      pattern='@(ruvo|RUVO)' ;;
    test) options="-j --jobs -q --quiet -v --verbose -h --help"; pattern='@(ruvo|RUVO)' ;;
    info) options="-j --jobs -q --quiet -h --help"; pattern='@(ruvo|RUVO)' ;;
    tag) options="--set --remove -f --force -q --quiet -h --help"; pattern='@(ruvo|RUVO)' ;;
    record)
      options="--seconds --device --rate --channels -f --force -h --help"
      pattern='@(ruvo|RUVO|wav|WAV)' ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    compopt -o filenames
    COMPREPLY=($(compgen -f -X "!*.$pattern" -- "$cur") $(compgen -d -- "$cur"))
  fi
}
complete -F _ruvo ruvo
