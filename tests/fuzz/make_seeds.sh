#!/usr/bin/env bash
# Writes the hand-made seed inputs of the fuzz targets into corpus/TARGET/.
# Their names start with "seed-"; inputs kept from crashes start with
# "crash-" and are added by hand. Run again after changing a seed here.
set -euo pipefail
cd "$(dirname "$0")/corpus"

seed() {  # seed TARGET NAME PRINTF-FORMAT
  mkdir -p "$1"
  printf -- "$3" >"$1/seed-$2"
}

# block_decoder: fill byte, offset selector (16-bit LE; 4 is offset 0), image.
seed block_decoder abcabcab '\x00\x04\x00\x03\x08\x00\x07ABC\x02\x20'
seed block_decoder run-d1 '\x00\x04\x00\x02\x05\x00\x01A\x00\x20'
seed block_decoder extended-length '\x00\x04\x00\x82\x22\x00\x01Z\x00\xF0\x10'
seed block_decoder nine-literals '\x00\x04\x00\x00\x09\x00\xFFabcdefgh\x01i'
seed block_decoder empty '\x00\x04\x00\x05\x00\x00\x00'
seed block_decoder before-start '\x5A\x04\x00\x00\x04\x00\x00\x03\x40'
seed block_decoder zero-length-copy '\x00\x04\x00\x00\x02\x00\x06\x00\x00AB'
seed block_decoder overshoot '\x00\x04\x00\x02\x03\x00\x01A\x00\x20'
seed block_decoder cut-stream '\x00\x04\x00\x00\x10\x00\xFFab'
seed block_decoder cut-header '\x00\x04\x00\x03\x08'
seed block_decoder negative-offset '\x00\x00\x00\x03\x08\x00\x07ABC\x02\x20'
seed block_decoder at-end '\x00\x0D\x00\x03\x08\x00\x07ABC\x02\x20'
seed block_decoder largest-offset '\x00\xFF\xFF\x03\x08\x00\x07ABC\x02\x20'
seed block_decoder smallest-offset '\x00\xFE\xFF\x03\x08\x00\x07ABC\x02\x20'
# The largest block: one literal, then copies of 397 bytes (B = 127, C = 15,
# E = 255) with distance 1.
largest='\x00\x04\x00\xFF\xFF\xFF\x01X'
for ((i = 0; i < 166; ++i)); do
  if ((i > 0 && i % 8 == 7)); then largest+='\x00'; fi
  largest+='\x00\xF0\xFF'
done
seed block_decoder largest "$largest"

# unpack: flags (bits 0-2 slot count, 3 data across the read window, 4 cut
# the image inside the table, 5 non-zero fourth bytes), one 16-bit selector
# per slot (an offset into the block data, or 0xFFF0-0xFFF6: skipped
# pointers, offset -1, the largest offset, the table, the end of the image),
# then the block data.
blocks='\x03\x08\x00\x07ABC\x02\x20\x02\x05\x00\x01A\x00\x20\x00\x00\x00\x00'
seed unpack three-blocks "\\x03\\x00\\x00\\x09\\x00\\x10\\x00$blocks"
seed unpack across-window "\\x0B\\x00\\x00\\x09\\x00\\x10\\x00$blocks"
seed unpack fourth-byte "\\x23\\x00\\x00\\x09\\x00\\x10\\x00$blocks"
seed unpack special-pointers "\\x07\\xF0\\xFF\\xF1\\xFF\\xF2\\xFF\\x00\\x00\\xF5\\xFF\\x09\\x00\\xF4\\xFF$blocks"
seed unpack negative-offset "\\x02\\x00\\x00\\xF3\\xFF$blocks"
seed unpack at-end "\\x02\\x09\\x00\\xF6\\xFF$blocks"
seed unpack cut-in-table "\\x11\\x00\\x00$blocks"
seed unpack same-offset-twice "\\x02\\x09\\x00\\x09\\x00$blocks"
# Block 2 copies from before its start: the end of the shared buffer.
seed unpack before-start '\x02\x00\x00\x07\x00\x00\x03\x00\x07XYZ\x00\x06\x00\x01Q\xFE\x5F'

# cli_args: the arguments, one a line. The folder holds "r" (blocks at
# 0x2D916, 0x2D91F, 0x2D926 and one at 0x2D92A that runs past the end), "s"
# (3 bytes) and the folder "d".
seed cli_args unpack 'unpack\nr'
seed cli_args unpack-output 'unpack\nr\n-o\nout'
seed cli_args unpack-output-file 'unpack\nr\n--output=s'
seed cli_args unpack-missing 'unpack\nmissing'
seed cli_args unpack-folder 'unpack\nd'
seed cli_args unpack-short 'unpack\ns'
seed cli_args list 'list\nr'
seed cli_args list-short 'list\ns'
seed cli_args decode 'decode\nr\n0x2D916'
seed cli_args decode-output 'decode\nr\n$2D91F\n-o\nblk'
seed cli_args decode-to-folder 'decode\nr\n186646\n-o\nd'
seed cli_args decode-negative 'decode\nr\n-1'
seed cli_args decode-huge 'decode\nr\n0x7FFFFFFFFFFFFFFF'
seed cli_args decode-not-offset 'decode\nr\nzz'
seed cli_args decode-past-end 'decode\nr\n0x2D92A'
seed cli_args help '--help'
seed cli_args version '--version'
seed cli_args decode-help 'decode\n--help'
seed cli_args unknown 'bogus\nr'
seed cli_args nothing ''
seed cli_args dash-dash 'unpack\n--\nr'

# fast_decoder: fill byte, how far before the read window's end the data
# starts, the number of blocks less one (mod 4), a 16-bit offset into the data
# per block, then the data.
seed fast_decoder across-window "\\x00\\x05\\x02\\x00\\x00\\x09\\x00\\x10\\x00$blocks"
seed fast_decoder inside-window "\\x00\\xFF\\x02\\x00\\x00\\x09\\x00\\x10\\x00$blocks"
seed fast_decoder largest-across "\\x33\\x10\\x00\\x00\\x00${largest#\\x00\\x04\\x00}"
seed fast_decoder cut-at-end "\\x00\\x03\\x00\\x00\\x00\\x03\\x08\\x00\\x07AB"
seed fast_decoder before-start '\x5A\x40\x01\x00\x00\x07\x00\x00\x03\x00\x07XYZ\x00\x06\x00\x01Q\xFE\x5F'

# encoder: mode byte (bit 0 fast; bit 7 forces the base, bits 1-6 times 2),
# then the input.
seed encoder empty '\x00'
seed encoder one-byte '\x00A'
seed encoder run '\x00AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'
seed encoder pattern-fast '\x01abcabcabcabcabcabcabcabcabcabcxyzxyzxyzabcabc'
seed encoder base-0 '\x80abababababababababababab\x00\x00\x00\x00\x00\x00\x00\x00'
seed encoder base-126 '\xFEQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ'
seed encoder tiles '\x00\x00\x11\x22\x33\x00\x11\x22\x33\x44\x55\x66\x77\x00\x11\x22\x33\xFF\xFF\x00\x00\xFF\xFF\x00\x00'

# block_parse: rule byte (bits 0-3: base 0, 1, 2, 3, 4, 5, 7, 8, 15, 16, the
# ranges 4-7, 4-5, 8-127, 1-7, 1-127, then base 127), then the data.
seed block_parse empty '\x00'
seed block_parse base-3-pattern '\x03abcabcabcabcabcxabcabcabcab'
seed block_parse base-1-runs '\x01aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabaaaaaaaaaaaaaaaaaa'
seed block_parse base-0-pairs '\x00abababababababababababababab'
seed block_parse base-4-alternation '\x04aabaabaabaabaabaabbaabaabaab'
seed block_parse range-4-7 '\x0Aqqqqqqqqqqqqqqqqqqzqqqqqqqqqqqqqqqqqqqqqqqqqz'
seed block_parse relaxed '\x0Exyzxyzxyzxyzqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqxyzxyzab'
seed block_parse base-16-long-run "\\x09$(printf 'r%.0s' $(seq 1 150))"
