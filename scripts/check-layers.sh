#!/usr/bin/env bash
# Fails when a source file includes what the architecture table
# (docs/architecture.md) forbids its folder, or when that table and the one
# below name different folders. Usage: scripts/check-layers.sh [SOURCE_ROOT]
#
# Each row of LAYERS names a folder (ending in /) or one file, then what the
# files there may include. The row with the longest name that holds a file is
# its rule; a C or C++ file that no row holds is an error, so a new folder
# needs a row. What a row allows:
#   dir/          any file below dir/, at any depth
#   dir/*.h       the headers directly in dir/ (a folder's public headers)
#   dir/*/*.h     the headers directly in each folder of dir/ (the public
#                 headers of a library made of parts, such as extract/)
#   dir/name.h    that one file
#   *             anything
#   a word        a group of system or third-party headers, from HEADER_GROUPS below
LAYERS='
extract/                         std extract/common/
extract/common/                  std extract/common/
extract/common/win32_utf16.h     std extract/common/ win32
extract/rom/                     std extract/common/ extract/rom/
extract/rom/posix_file_services.cpp  std extract/common/ extract/rom/ posix
extract/rom/win32_file_services.cpp  std extract/common/ extract/rom/ win32
extract/codec/                   std extract/common/ extract/codec/ extract/rom/rom_image.h
extract/tiles/                   std extract/common/ extract/tiles/
extract/entries/                 std extract/common/ extract/rom/ extract/codec/*.h extract/entries/
extract/edit/                    std extract/common/ extract/rom/ extract/codec/*.h extract/entries/*.h extract/edit/
extract/find/                    std extract/common/ extract/rom/ extract/codec/*.h extract/tiles/*.h extract/entries/*.h extract/edit/*.h extract/find/
extract/project/                 std extract/common/ extract/rom/ extract/tiles/*.h extract/entries/*.h extract/edit/*.h extract/project/
digest/                          std digest/ extract/*/*.h xxhash
digest/sha256_nettle.cpp         std digest/ extract/*/*.h nettle
digest/sha256_win32.cpp          std digest/ extract/*/*.h win32 bcrypt
cli/                             std extract/*/*.h cli/*.h png/*.h patch/*.h digest/*.h cli11 json
cli/rxk_cli_main.cpp             std extract/*/*.h cli/*.h png/*.h patch/*.h digest/*.h cli11 json wincrt win32 posix
cli/output_target_posix.cpp      std extract/*/*.h cli/*.h png/*.h patch/*.h digest/*.h cli11 json posix
cli/output_target_win32.cpp      std extract/*/*.h cli/*.h png/*.h patch/*.h digest/*.h cli11 json win32
png/                             std png/ extract/*/*.h spng libpng wic zlib
patch/                           std patch/ extract/*/*.h zlib
app/                             std app/*.h extract/*/*.h app/platform/forms.h app/platform/console.h cli11
app/platform/                    std app/platform/*.h
app/platform/qt/                 std app/platform/*.h app/platform/qt/ qt
app/platform/win32/              std app/platform/*.h app/platform/win32/ extract/common/win32_utf16.h win32
sample/                          std sample/ extract/*/*.h
studio/                          std studio/ extract/*/*.h png/*.h digest/*.h
studio/edit/                     std studio/edit/ studio/tile_view.h studio/pixel_buffer.h extract/*/*.h png/*.h
app/studio/                      std app/*.h app/studio/*.h app/platform/console.h studio/*.h extract/rom/file_services.h
app/studio/qt/                   std app/studio/*.h app/studio/qt/ studio/*.h qt
app/studio/win32/                std app/studio/*.h app/studio/win32/ studio/*.h app/platform/win32/win32_text.h win32 extract/rom/file_services.h
bench/                           std bench/ extract/ sample/*.h png/*.h patch/*.h digest/*.h studio/*.h studio/edit/*.h tests/rom_builder.h tests/reference_decoder.h benchmark lz4 zlib posix
tests/                           *
'

# The headers each word stands for, as shell patterns.
declare -A HEADER_GROUPS=(
  [posix]='unistd.h fcntl.h dirent.h poll.h signal.h spawn.h grp.h pwd.h limits.h stdio.h stdlib.h sys/*.h'
  [win32]='windows.h commdlg.h commctrl.h shellapi.h shlobj.h'
  [wincrt]='io.h fcntl.h'
  [qt]='Q* Qt*/*'
  [cli11]='CLI/*'
  [json]='nlohmann/*'
  [spng]='spng.h'
  [libpng]='png.h pngconf.h'
  [wic]='windows.h wincodec.h objbase.h wrl/client.h'
  [benchmark]='benchmark/*'
  [lz4]='lz4.h lz4hc.h lz4frame.h'
  [zlib]='zlib.h'
  [xxhash]='xxhash.h'
  [nettle]='nettle/*'
  [bcrypt]='windows.h bcrypt.h'
)
# The C++ standard library, its C headers in their <cname> form included.
STD_HEADERS=' algorithm any array atomic barrier bit bitset charconv chrono
cmath compare complex concepts condition_variable coroutine deque exception
execution expected filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits
list locale map memory memory_resource mutex new numbers numeric optional
ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span sstream stack stdexcept stop_token
streambuf string string_view syncstream system_error thread tuple
type_traits typeindex typeinfo unordered_map unordered_set utility valarray
variant vector version cassert cctype cerrno cfenv cfloat cinttypes climits
clocale cmath csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring
ctime cuchar cwchar cwctype '

set -uo pipefail
set -f  # the rows and groups hold patterns: no file name expansion
# shellcheck disable=SC2086  # word splitting folds the lines into one
STD_LIST=" $(echo $STD_HEADERS) "
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2

# The rule of `file`: the allowed words of the row with the longest name.
ruleFor() {
  local file="$1" best="" bestLength=-1 name allowed
  while read -r name allowed; do
    [ -n "$name" ] || continue
    if [[ "$file" == "$name" || ( "$name" == */ && "$file" == "$name"* ) ]]; then
      if [ "${#name}" -gt "$bestLength" ]; then
        best="$allowed"
        bestLength=${#name}
      fi
    fi
  done <<<"$LAYERS"
  [ "$bestLength" -ge 0 ] && printf '%s\n' "$best"
}

# Whether `header` (quoted, so a path of the tree) is allowed by `word`.
allowsProjectHeader() {
  local header="$1" word="$2"
  case "$word" in
    '*') return 0 ;;
    */) [[ "$header" == "$word"* ]] ;;
    */\*/\*.h) local dir="${word%\*/\*.h}" rest
            rest="${header#"$dir"}"
            [[ "$header" == "$dir"*/*.h && "${rest#*/}" != */* ]] ;;
    */\*.h) local dir="${word%\*.h}"
            [[ "$header" == "$dir"*.h && "${header#"$dir"}" != */* ]] ;;
    */*) [[ "$header" == "$word" ]] ;;
    *) return 1 ;;
  esac
}

# Whether `header` (in angle brackets, so a system one) is allowed by `word`.
allowsSystemHeader() {
  local header="$1" word="$2" pattern
  case "$word" in
    '*') return 0 ;;
    std) [[ "$STD_LIST" == *" $header "* ]] ;;
    *)
      [ -n "${HEADER_GROUPS[$word]+set}" ] || return 1
      for pattern in ${HEADER_GROUPS[$word]}; do
        # shellcheck disable=SC2053  # the pattern is meant to match
        [[ "$header" == $pattern ]] && return 0
      done
      return 1 ;;
  esac
}

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard -- \
            '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | sort -u)
else
  files=$(find . -path ./build -prune -o -path ./.git -prune -o -type f \
            \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
            -print | sed 's|^\./||' | sort)
fi

failures=0
checked=0
for file in $files; do
  [ -f "$file" ] || continue  # deleted in the working tree
  if ! allowed=$(ruleFor "$file"); then
    echo "$file: no row of the table in scripts/check-layers.sh holds this file" >&2
    failures=$((failures + 1))
    continue
  fi
  checked=$((checked + 1))
  while IFS=: read -r line text; do
    if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header="${BASH_REMATCH[1]}" kind=project shown="\"${BASH_REMATCH[1]}\""
    elif [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      header="${BASH_REMATCH[1]}" kind=system shown="<${BASH_REMATCH[1]}>"
    else
      continue
    fi
    ok=1
    for word in $allowed; do
      if [ "$kind" = project ]; then
        allowsProjectHeader "$header" "$word" && ok=0 && break
      else
        allowsSystemHeader "$header" "$word" && ok=0 && break
      fi
    done
    if [ "$ok" -ne 0 ]; then
      echo "$file:$line: includes $shown, which its folder may not (allowed: $allowed)" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file")
done

# The folders of docs/architecture.md's table (its rows "| `dir/` | ...")
# are those of LAYERS, docs/ aside (it holds no C++).
doc=docs/architecture.md
if [ ! -f "$doc" ]; then
  echo "$doc: missing; it holds the architecture table" >&2
  failures=$((failures + 1))
else
  # shellcheck disable=SC2016  # the backquotes are the table's own
  documented=$(sed -nE 's/^\| `([^`]+\/)` \|.*/\1/p' "$doc" | grep -vx 'docs/' | sort)
  ruled=$(while read -r name _; do [[ "$name" == */ ]] && echo "$name"; done <<<"$LAYERS" | sort)
  while read -r folder; do
    [ -n "$folder" ] || continue
    echo "$doc: the folder $folder has no row in the table of scripts/check-layers.sh" >&2
    failures=$((failures + 1))
  done < <(comm -23 <(echo "$documented") <(echo "$ruled"))
  while read -r folder; do
    [ -n "$folder" ] || continue
    echo "scripts/check-layers.sh: the folder $folder has no row in the table of $doc" >&2
    failures=$((failures + 1))
  done < <(comm -13 <(echo "$documented") <(echo "$ruled"))
fi

# No target may put the source root on an include path: that would open
# every folder to it (cmake/ExposeHeaders.cmake shows a target its own).
while IFS=: read -r file line text; do
  echo "$file:$line: puts the source root on an include path; use rxk_expose_headers" >&2
  failures=$((failures + 1))
done < <(git ls-files --cached --others --exclude-standard -- 'CMakeLists.txt' '*/CMakeLists.txt' \
           '*.cmake' 2>/dev/null | xargs -r grep -nE \
           'include_directories\(.*(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR|CURRENT_SOURCE_DIR\}/\.\.)\}?[[:space:])]' \
           /dev/null)

if [ "$failures" -ne 0 ]; then
  echo "check-layers: $failures forbidden include(s) or folders of one table only; the rules are the table in scripts/check-layers.sh and the one in docs/architecture.md" >&2
  exit 1
fi
echo "check-layers: $checked files, every include allowed"
