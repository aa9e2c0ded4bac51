# Bash completion for rxk-cli: its commands, each command's options, and the
# values of those that take a few words (tile formats, arrangements). Installed as
# share/bash-completion/completions/rxk-cli.

_rxk_cli() {
    local cur prev words cword
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    cword=$COMP_CWORD

    local commands="unpack list decode pack image tiles scan free project insert repack"
    local common="-q --quiet -v --verbose -h --help"

    # The command: the first word after the options of rxk-cli itself.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${COMP_WORDS[i]} in
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$common --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return 0
    fi

    # Values of the option just typed.
    case $prev in
        --format)
            COMPREPLY=($(compgen -W "1bpp 2bpp 3bpp 4bpp 8bpp 4bpp-linear 8bpp-linear" -- "$cur"))
            return 0 ;;
        -o | --output)
            if [[ $command == unpack ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return 0 ;;
        --palette)
            if [[ $command == project ]]; then
                COMPREPLY=($(compgen -W "grey found:" -- "$cur"))  # or an offset of the image
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return 0 ;;
        --patch | --patch-base | --project)
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0 ;;
        --tiles)
            COMPREPLY=($(compgen -W "8x8 8x16 16x16" -- "$cur"))
            return 0 ;;
        --name | --note)
            return 0 ;;  # text: nothing to offer
        --free)
            COMPREPLY=($(compgen -W "auto" -- "$cur"))
            return 0 ;;
        --copier-header)
            COMPREPLY=($(compgen -W "auto yes no" -- "$cur"))
            return 0 ;;
        -e | --entry | --base | --width | --fill | --candidate | --row)
            return 0 ;;  # a number: nothing to offer
    esac

    local options
    case $command in
        unpack) options="-o --output --png --force --format --width --palette --project --copier-header" ;;
        list) options="--project --json --copier-header" ;;
        free) options="--json --copier-header" ;;
        project) options="--project --find --force --entry --candidate --name --note --no-view --format --width --tiles --palette --row --free" ;;
        scan) options="--palettes --json --copier-header" ;;
        decode) options="-e --entry -o --output --copier-header" ;;
        pack) options="-o --output --base --fast --stats" ;;
        image) options="-o --output --format --width --palette" ;;
        tiles) options="-o --output --format --palette" ;;
        insert | repack) options="-o --output --in-place --backup --free --dry-run --fill --keep-checksum --no-grow --patch --patch-base --palette --force --copier-header" ;;
        *) return 0 ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}
complete -o filenames -o bashdefault -F _rxk_cli rxk-cli rxk-cli.exe
