# bash completion for quirelle-davoz
# Self-contained (no helpers from the bash-completion package), so it also
# works when sourced by hand.

_quirelle_davoz_files() {  # PDFs and folders to descend into
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY+=($(compgen -f -X '!*.[pP][dD][fF]' -- "$1") $(compgen -d -- "$1"))
}

_quirelle_davoz() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--help -h --selftest --version' -- "$cur"))
    else
      # A command, or PDFs for the window to open with.
      COMPREPLY=($(compgen -W 'convert inspect help' -- "$cur"))
      _quirelle_davoz_files "$cur"
    fi
    return
  fi

  local i after_dashdash=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && after_dashdash=1
  done

  case ${COMP_WORDS[1]} in
    help)
      ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W 'convert inspect' -- "$cur"))
      ;;
    convert)
      if ((!after_dashdash)); then
        case $prev in
          --dpi)
            COMPREPLY=($(compgen -W '100 150 200 300 600' -- "$cur"))
            return ;;
          --pages)
            return ;;
          -j | --jobs)
            COMPREPLY=($(compgen -W "1 2 4 $(nproc 2>/dev/null)" -- "$cur"))
            return ;;
          --scans)
            COMPREPLY=($(compgen -W 'editable picture' -- "$cur"))
            return ;;
          --ocr-lang)
            # The languages whose recognition data is installed.
            local data=${TESSDATA_PREFIX:-/usr/share/tesseract-ocr/5/tessdata} langs
            langs=$(cd "$data" 2>/dev/null && ls -- *.traineddata 2>/dev/null | sed 's/\.traineddata$//' | grep -vx osd)
            COMPREPLY=($(compgen -W "$langs" -- "$cur"))
            return ;;
          -o | --output)
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        esac
        if [[ $cur == -* ]]; then
          COMPREPLY=($(compgen -W '--dpi --pages -o --output -j --jobs --json --scans --ocr-lang --help -h --' -- "$cur"))
          return
        fi
      fi
      _quirelle_davoz_files "$cur"
      ;;
    inspect)
      case $prev in
        --what)
          COMPREPLY=($(compgen -W 'page glyphs text dict rawdict drawings images model lines' -- "$cur"))
          return ;;
        --page)
          return ;;
      esac
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--page --what --help -h' -- "$cur"))
        return
      fi
      _quirelle_davoz_files "$cur"
      ;;
    -*) ;;
    *)
      _quirelle_davoz_files "$cur"
      ;;
  esac
}

complete -F _quirelle_davoz quirelle-davoz
