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
# the image inside the table, 5 non-zero fourth bytes, 7 a copier header
# before the image), one 16-bit selector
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
seed unpack copier-header "\\x83\\x00\\x00\\x09\\x00\\x10\\x00$blocks"
seed unpack copier-across-window "\\x8B\\x00\\x00\\x09\\x00\\x10\\x00$blocks"
seed unpack copier-cut-in-table "\\x91\\x00\\x00$blocks"
seed unpack copier-negative-offset "\\x82\\x00\\x00\\xF3\\xFF$blocks"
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
seed cli_args list-json 'list\nr\n--json'
seed cli_args unpack-quiet-verbose 'unpack\nr\n-q\n-v\n-o\nout'
seed cli_args decode-entry 'decode\nr\n--entry\n2\n-v'
seed cli_args decode-entry-past-end 'decode\nr\n-e\n4'
seed cli_args decode-entry-missing 'decode\nr\n--entry\n9'
seed cli_args decode-block-file 'decode\ns'
seed cli_args decode-output-verbose 'decode\nr\n0x2D916\n-o\nnew\n-v'
seed cli_args pack-verbose 'pack\ns\n-v'
seed cli_args unknown-option 'list\nr\n--bogus=1'
seed cli_args global-quiet '-q\nunpack\nr'
seed cli_args project-find 'project\nr\n--find'
seed cli_args project-entry 'project\nr\n--entry\n1\n--name\nfont\n--format\n2bpp\n--palette\n0x10\n--row\n1'
seed cli_args project-candidate 'project\nr\n--candidate\n$2D91F\n--tiles\n16x16\n--palette\nfound:1'
seed cli_args unpack-png-project 'unpack\nr\n--png\n--project\ns\n-o\nout'
seed cli_args list-project 'list\nr\n--project\nd'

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

# tiles_from_image: mode (format mod 7; bit 7: the byte count is the sheet's
# capacity plus the low 2 bits of the count), width and height in pixels and
# the byte count (16-bit LE each), then the indices.
pixels() {  # pixels COUNT MODULUS: COUNT indices 0, 1, ... mod MODULUS, as escapes
  local out='' i
  for ((i = 0; i < $1; ++i)); do out+=$(printf '\\x%02X' $((i * 7 % $2))); done
  printf '%s' "$out"
}
seed tiles_from_image 4bpp-one-tile "\\x03\\x08\\x00\\x08\\x00\\x20\\x00$(pixels 64 16)"
seed tiles_from_image 4bpp-partial "\\x03\\x18\\x00\\x10\\x00\\x45\\x00$(pixels 384 16)"
seed tiles_from_image 1bpp-bad-index "\\x00\\x10\\x00\\x08\\x00\\x10\\x00$(pixels 128 3)"
seed tiles_from_image 3bpp-all "\\x02\\x10\\x00\\x10\\x00\\x60\\x00$(pixels 256 8)"
seed tiles_from_image 8bpp-planar "\\x04\\x08\\x00\\x10\\x00\\x7F\\x00$(pixels 128 256)"
seed tiles_from_image 4bpp-linear "\\x05\\x18\\x00\\x08\\x00\\x46\\x00$(pixels 192 16)"
seed tiles_from_image 8bpp-linear "\\x06\\x10\\x00\\x10\\x00\\xC8\\x00$(pixels 256 256)"
seed tiles_from_image 2bpp-capacity "\\x81\\x10\\x00\\x08\\x00\\x00\\x00$(pixels 128 4)"
seed tiles_from_image past-capacity "\\x83\\x08\\x00\\x08\\x00\\x01\\x00$(pixels 64 16)"
seed tiles_from_image odd-width "\\x03\\x0C\\x00\\x08\\x00\\x10\\x00$(pixels 96 16)"
seed tiles_from_image too-few-indices "\\x03\\x08\\x00\\x08\\x00\\x10\\x00$(pixels 10 16)"
seed tiles_from_image empty ''

# block_placement: region (0 after the table, 1 and 2 ending at the skipped
# pointers' offsets, 3 below 4 MiB), 16-bit image size above it, limit byte,
# entry count and per entry a 16-bit offset, a kind (0 fails across the end,
# 1 past the end, 2 negative, 3 over the table, 4 shared with the one
# before, else a block) and a length; range count and per range a 16-bit
# start and length; insertion count and per insertion an entry and a 16-bit
# size; a fill byte (odd: fill).
seed block_placement in-place '\x00\x00\x80\x00\x02\x00\x01\x05\x40\x00\x02\x05\x40\x00\x01\x01\x20\x00\x01'
seed block_placement free-and-shared '\x00\x00\x80\x00\x03\x00\x01\x05\x40\x00\x00\x04\x00\x00\x03\x05\x40\x01\x00\x10\x00\x08\x03\x01\x50\x00\x02\x10\x00\x03\x30\x00\x00'
seed block_placement skipped-at-end '\x01\x00\x80\x00\x01\x00\x01\x05\x40\x00\x01\x01\x00\x01\x00'
seed block_placement skipped-in-range '\x02\x00\x90\x00\x01\x00\x01\x05\x40\x01\x00\x80\x00\x02\x01\x01\x00\x01\x03'
seed block_placement failing '\x00\x00\x80\x00\x03\x00\x01\x05\x40\x00\x70\x00\x10\x00\x90\x01\x10\x00\x01\x01\x80\x00\x00'
seed block_placement no-room '\x03\x00\x7F\x00\x01\x00\x01\x05\x40\x00\x01\x01\x00\x02\x00'
seed block_placement over-table '\x00\x00\x80\xF8\x02\x10\x00\x03\x20\x00\x01\x05\x40\x01\x00\x01\x40\x00\x02\x01\x10\x00\x02\x40\x00\x01'
seed block_placement refused-range '\x00\x00\x80\x00\x01\x00\x01\x05\x40\x01\x20\x01\x00\x01\x01\x01\x80\x00\x00'

# cli_args: insert and repack on "r" (its last block runs past the end, so
# nothing may be appended).
seed cli_args insert 'insert\nr\n1\ns\n-o\nout'
seed cli_args insert-in-place 'insert\nr\n2\ns\n--in-place\n--fill\n0xFF'
seed cli_args insert-no-entry 'insert\nr\n9\ns\n--dry-run'
seed cli_args insert-free 'insert\nr\n1\nr\n-o\nout\n--free\n0x2D916-0x2D920'
seed cli_args repack 'repack\nr\nd\n-o\nout'
seed cli_args repack-unpacked 'unpack\nr\n-o\nd'
# cli_args: "h", the image behind a copier header, read through it or not.
seed cli_args copier-list 'list\nh'
seed cli_args copier-list-json 'list\nh\n--json'
seed cli_args copier-unpack 'unpack\nh\n-o\nout'
seed cli_args copier-decode 'decode\nh\n--entry\n1\n-o\nblk'
seed cli_args copier-free 'free\nh\n--json'
seed cli_args copier-insert-patch 'insert\nh\n1\ns\n-o\nout\n--patch\np.bps'
seed cli_args copier-repack 'repack\nh\nd\n--patch\np.ips'
seed cli_args copier-no 'list\nh\n--copier-header\nno'
seed cli_args copier-yes-short 'list\ns\n--copier-header\nyes'
seed cli_args copier-yes 'insert\nr\n1\ns\n--dry-run\n--copier-header\nyes'
seed cli_args copier-bad-mode 'scan\nh\n--copier-header\nmaybe'

# png_reader: PNG files (made with Python's zlib; seed-huge-header, 68 bytes
# of 65,536 x 1,024 RGBA16 with almost no image data, is kept as a file): an
# indexed sheet with its text (as tEXt and as zTXt), RGB,
# RGBA with transparent pixels, 16-bit grey, an 8-bit indexed image with tRNS,
# a damaged header CRC, a file cut short.
seed png_reader indexed-2bit-tagged '\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x02\x03\x00\x00\x00\xB9\x61\x56\x18\x00\x00\x00\x0C\x50\x4C\x54\x45\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\xDC\x4C\x38\x9C\x00\x00\x00\x0E\x49\x44\x41\x54\x78\xDA\x63\x90\x7E\xC2\x80\x0D\x01\x00\x5C\x94\x07\xF9\x34\x9A\x40\x4D\x00\x00\x00\x18\x74\x45\x58\x74\x72\x78\x6B\x00\x66\x6F\x72\x6D\x61\x74\x3D\x32\x62\x70\x70\x20\x62\x79\x74\x65\x73\x3D\x31\x33\x44\xC1\x01\xB1\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82'
seed png_reader indexed-2bit-ztxt '\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x02\x03\x00\x00\x00\xB9\x61\x56\x18\x00\x00\x00\x0C\x50\x4C\x54\x45\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\xDC\x4C\x38\x9C\x00\x00\x00\x0E\x49\x44\x41\x54\x78\xDA\x63\x90\x7E\xC2\x80\x0D\x01\x00\x5C\x94\x07\xF9\x34\x9A\x40\x4D\x00\x00\x00\x21\x7A\x54\x58\x74\x72\x78\x6B\x00\x00\x78\xDA\x4B\xCB\x2F\xCA\x4D\x2C\xB1\x35\x4A\x2A\x28\x50\x48\xAA\x2C\x49\x2D\xB6\x35\x34\x06\x00\x4F\x56\x07\x23\x16\xBF\x02\x4A\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82'
seed png_reader rgb-8x8 '\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08\x02\x00\x00\x00\x4B\x6D\x29\xDC\x00\x00\x00\x26\x49\x44\x41\x54\x78\xDA\x63\x60\xD0\x08\xA8\x58\x70\xE2\x83\x84\x43\xC6\x84\x1D\x0F\x38\x0C\x22\x1A\x56\x5C\xF8\xA1\xE0\x51\x30\x83\x61\x68\x49\x00\x00\x81\x46\x59\x01\x46\x18\x20\xC3\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82'
seed png_reader rgba-transparent '\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08\x06\x00\x00\x00\xC4\x0F\xBE\x8B\x00\x00\x00\x15\x49\x44\x41\x54\x78\xDA\x63\x60\x00\x82\xFF\x40\x40\x09\x3D\x6A\xC0\x90\x37\x00\x00\x0F\x17\xFF\x01\x22\xEF\x1C\x46\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82'
seed png_reader grey-16bit '\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x10\x00\x00\x00\x00\xB1\xF4\x3D\x14\x00\x00\x00\x0F\x49\x44\x41\x54\x78\xDA\x63\x10\x44\x03\x0C\x03\x23\x00\x00\x42\xA6\x08\x81\x9B\x93\x08\x49\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82'
seed png_reader indexed-8bit-big-index '\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08\x03\x00\x00\x00\xF3\xD1\x4E\xB9\x00\x00\x00\xC0\x50\x4C\x54\x45\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D\x2E\x2F\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3A\x3B\x3C\x3D\x3E\x3F\x40\x41\x42\x43\x44\x45\x46\x47\x48\x49\x4A\x4B\x4C\x4D\x4E\x4F\x50\x51\x52\x53\x54\x55\x56\x57\x58\x59\x5A\x5B\x5C\x5D\x5E\x5F\x60\x61\x62\x63\x64\x65\x66\x67\x68\x69\x6A\x6B\x6C\x6D\x6E\x6F\x70\x71\x72\x73\x74\x75\x76\x77\x78\x79\x7A\x7B\x7C\x7D\x7E\x7F\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF\x08\xB2\x91\x02\x00\x00\x00\x02\x74\x52\x4E\x53\x00\x80\x9B\x2B\x4E\x18\x00\x00\x00\x50\x49\x44\x41\x54\x78\xDA\x63\x60\x60\x64\x62\x66\x61\x65\x63\x67\xE0\xE0\xE4\xE2\xE6\xE1\xE5\xE3\x67\x10\x10\x14\x12\x16\x11\x15\x13\x67\x90\x90\x94\x92\x96\x91\x95\x93\x67\x50\x50\x54\x52\x56\x51\x55\x53\x67\xD0\xD0\xD4\xD2\xD6\xD1\xD5\xD3\x67\x30\x30\x34\x32\x36\x31\x35\x33\x67\xB0\xB0\xB4\xB2\xB6\xB1\xB5\xB3\x07\x00\xBB\xF8\x07\xE1\x4E\xA0\x12\x48\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82'
seed png_reader bad-header-crc '\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08\x02\x00\x00\x00\x4A\x6D\x29\xDC\x00\x00\x00\x26\x49\x44\x41\x54\x78\xDA\x63\x60\xD0\x08\xA8\x58\x70\xE2\x83\x84\x43\xC6\x84\x1D\x0F\x38\x0C\x22\x1A\x56\x5C\xF8\xA1\xE0\x51\x30\x83\x61\x68\x49\x00\x00\x81\x46\x59\x01\x46\x18\x20\xC3\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82'
seed png_reader cut '\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08\x02\x00\x00\x00\x4B\x6D\x29\xDC\x00\x00\x00\x26\x49\x44\x41\x54\x78\xDA\x63\x60\xD0\x08\xA8\x58\x70\xE2\x83\x84\x43\xC6\x84\x1D\x0F\x38\x0C'

# palette: JASC-PAL files good and bad, raw 15-bit colours, a PNG, a NAME@OFFSET.
seed palette jasc-crlf '\x4A\x41\x53\x43\x2D\x50\x41\x4C\x0D\x0A\x30\x31\x30\x30\x0D\x0A\x33\x0D\x0A\x30\x20\x30\x20\x30\x0D\x0A\x32\x35\x35\x20\x31\x32\x38\x20\x37\x20\x0D\x0A\x31\x32\x20\x33\x34\x20\x35\x36\x0D\x0A'
seed palette jasc-bad-count '\x4A\x41\x53\x43\x2D\x50\x41\x4C\x0A\x30\x31\x30\x30\x0A\x33\x30\x30\x0A'
seed palette jasc-short '\x4A\x41\x53\x43\x2D\x50\x41\x4C\x0A\x30\x31\x30\x30\x0A\x32\x0A\x31\x20\x32\x20\x33\x0A'
seed palette raw-15bit '\x34\x12\xFF\x7F\x00\x80\x1F\x00'
seed palette raw-odd '\x34\x12\xFF'
seed palette png-palette '\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x02\x03\x00\x00\x00\xB9\x61\x56\x18\x00\x00\x00\x0C\x50\x4C\x54\x45\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\xDC\x4C\x38\x9C\x00\x00\x00\x0E\x49\x44\x41\x54\x78\xDA\x63\x90\x7E\xC2\x80\x0D\x01\x00\x5C\x94\x07\xF9\x34\x9A\x40\x4D\x00\x00\x00\x18\x74\x45\x58\x74\x72\x78\x6B\x00\x66\x6F\x72\x6D\x61\x74\x3D\x32\x62\x70\x70\x20\x62\x79\x74\x65\x73\x3D\x31\x33\x44\xC1\x01\xB1\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82'
seed palette name-at-offset '\x72\x6F\x6D\x40\x6E\x61\x6D\x65\x2E\x73\x66\x63\x40\x30\x78\x31\x46\x30'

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

# cli_args: image and tiles, with the sheet "p.png" and palettes from it, from
# the image at an offset and from a file that is no palette.
seed cli_args image 'image\ns'
seed cli_args image-format 'image\nr\n--format\n2bpp\n--width\n3\n-o\nout.png'
seed cli_args image-palette-png 'image\ns\n--format\n2bpp\n--palette\np.png'
seed cli_args image-palette-offset 'image\ns\n--palette\nr@0x2D916\n-v'
seed cli_args image-palette-past-end 'image\ns\n--palette\nr@$FFFFFF'
seed cli_args image-two 'image\ns\nr\n-o\nd'
seed cli_args tiles 'tiles\np.png'
seed cli_args tiles-output 'tiles\np.png\n-o\nt.bin\n-v'
seed cli_args tiles-format 'tiles\np.png\n--format\n4bpp-linear'
seed cli_args tiles-palette 'tiles\np.png\n--palette\np.png'
seed cli_args tiles-not-png 'tiles\nr'
seed cli_args insert-sheet 'insert\nr\n1\np.png\n-o\nout'
seed cli_args insert-stdout 'insert\nr\n1\ns\n-o\n-'
seed cli_args insert-free-auto 'insert\nr\n1\ns\n-o\nout\n--free\nauto\n--free\n0x2D916-0x2D920'
seed cli_args repack-free-auto 'repack\nr\nd\n--dry-run\n--free\nauto'
seed cli_args scan 'scan\nr'
seed cli_args scan-palettes-json 'scan\nr\n--palettes\n--json'
seed cli_args scan-folder 'scan\nd'
seed cli_args free 'free\nr'
seed cli_args free-json 'free\ns\n--json'
seed cli_args unpack-png 'unpack\nr\n-o\nd\n--png'

# insertion: flags (bits 0-2: slots less one, 7 reads a count byte; 0x08 a
# free range, 0x10 fill, 0x20 fast), a 16-bit offset per slot, the edit
# count, per edit an entry byte and a 16-bit size, the fill byte, the data.
seed insertion one-edit "\x01\x00\x00\x09\x00\x00\x00\x10\x00\xFF$blocks"
seed insertion grow-at-end "\x02\x00\x00\x09\x00\x10\x00\x01\x01\x00\x02\x00$blocks"
seed insertion free-fill-fast "\x3A\x00\x00\x09\x00\x10\x00\x02\x00\x40\x00\x02\x08\x00\xAA$blocks"
seed insertion shared-blocks "\x03\x00\x00\x00\x00\x09\x00\x09\x00\x00\x01\x20\x00\x00$blocks"
seed insertion whole-table "\x07\xF0$(printf '\\x00\\x00%.0s' $(seq 1 248))\x02\x05\x00\x01\xF0\x00\x03\x00\x00$blocks"

# palette_file: mode (bits 0-2 bits a pixel less one, 0x08 NAME@OFFSET, 0x10
# a file with the whole name, bits 5-6 the offset's form), a 16-bit offset,
# the file.
seed palette_file raw '\x03\x00\x00\x1F\x00\xE0\x03\x00\x7C'
seed palette_file jasc '\x01\x00\x00JASC-PAL\n0100\n2\n0 0 0\n255 255 255\n'
seed palette_file at-offset '\x0B\x02\x00XX\x1F\x00\xE0\x03'
seed palette_file at-hex-offset '\x2B\x01\x00X\x1F\x00\xE0\x03\x00\x7C'
seed palette_file at-dollar-offset '\x48\x00\x00\x1F\x00'
seed palette_file past-end '\x6B\x00\x00\x1F\x00'
seed palette_file whole-name '\x1B\x00\x00\x00\x00'
seed palette_file odd-byte '\x0B\x04\x00\x1F\x00\xE0\x03\x01'

# png_sheet: a format byte and a limit byte before each png_reader seed, and
# its own: a 2bpp sheet read at a block's limit, in 4bpp-linear, and with a
# record's tag.
mkdir -p png_sheet
for f in png_reader/seed-*; do { printf '\x00\x00'; cat "$f"; } >"png_sheet/${f#png_reader/}"; done
{ printf '\x00\x01'; cat png_reader/seed-indexed-2bit-tagged; } >png_sheet/seed-block-limit
{ printf '\x06\x00'; cat png_reader/seed-indexed-2bit-tagged; } >png_sheet/seed-4bpp-linear
# 65,536 x 1,024 RGBA at 16 bits in 70 bytes, almost no image data.
{ printf '\x00\x00'; cat png_reader/seed-huge-header; } >png_sheet/seed-huge-header
# Sheets without a tag read with a record's tag whose palette holds black
# twice: a truecolour one and an indexed one.
{ printf '\x08\x01'; cat png_reader/seed-rgb-8x8; } >png_sheet/seed-recorded-rgb
{ printf '\x08\x01'; cat png_reader/seed-indexed-8bit-big-index; } >png_sheet/seed-recorded-indexed

# png_chunks: the IDAT chunks (byte S: S * 513 + 1), then records of kind
# (0 tEXt, 1 zTXt, 2 compressed iTXt, 3 iTXt, 4 iCCP, 5 sPLT, 6 prVt), a
# 16-bit repeat count less one, a size (0: 1 byte, 1: 7, 2: 300, 3-5: 1 MiB
# and the byte either side, 6-7: 4 MiB and a byte more, 8: none): each
# limit at its edge and past it.
seed png_chunks texts-at-limit '\x00\x00\xFF\x01\x00'
seed png_chunks texts-past-limit '\x00\x00\x00\x02\x00'
seed png_chunks texts-and-palettes-at-limit '\x00\x00\xFF\x01\x00\x05\xFF\x00\x00'
seed png_chunks palettes-past-limit '\x00\x05\x00\x01\x00'
seed png_chunks ancillary-at-limit '\x00\x00\xFF\x01\x00\x06\xFF\x1C\x00'
seed png_chunks ancillary-past-limit '\x00\x06\x00\x20\x00'
seed png_chunks chunks-at-limit '\x7F'
seed png_chunks chunks-past-limit '\x80'
seed png_chunks profile-at-limit '\x00\x04\x00\x00\x04'
seed png_chunks profile-bomb '\x00\x04\x00\x00\x05'
seed png_chunks itxt-bomb '\x00\x02\x00\x00\x05'
seed png_chunks inflated-in-all '\x00\x01\x03\x00\x04\x01\x00\x00\x00'
seed png_chunks chunk-at-limit '\x00\x06\x00\x00\x06'
seed png_chunks chunk-past-limit '\x00\x06\x00\x00\x07'
seed png_chunks bytes-in-all '\x00\x06\x01\x00\x06\x06\x00\x00\x00'
seed png_chunks empty-values '\x00\x00\x00\x00\x08\x01\x00\x00\x08\x04\x00\x00\x08'

# clipboard_image: form (0 PNG, 1 bitmap, 2 pixels), the largest index, the
# colour count and colours, then the form: each png_reader seed, and bitmaps
# of 24 bits (two colours of the view), 8 bits, 32-bit bit fields top down,
# and a header of 30,000 x 30,000 pixels with no rows.
mkdir -p clipboard_image
for f in png_reader/seed-*; do
  { printf '\x00\xFF\x00'; cat "$f"; } >"clipboard_image/${f#png_reader/}"
done
header='\x28\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00'
two='\x02\x10\x20\x30\x40\x50\x60'
seed clipboard_image dib-24 "\\x01\\xFF$two$header\\x18\\x00$(printf '\\x00%.0s' {1..24})\\x60\\x50\\x40\\x30\\x20\\x10\\x00\\x00"
seed clipboard_image dib-8 "\\x01\\x03\\x00$header\\x08\\x00$(printf '\\x00%.0s' {1..16})\\x02\\x00\\x00\\x00$(printf '\\x00%.0s' {1..4})\\x01\\x02\\x03\\x00\\x04\\x05\\x06\\x00\\x01\\x00\\x00\\x00"
seed clipboard_image dib-32-bitfields "\\x01\\xFF$two\\x28\\x00\\x00\\x00\\x02\\x00\\x00\\x00\\xFF\\xFF\\xFF\\xFF\\x01\\x00\\x20\\x00\\x03\\x00\\x00\\x00$(printf '\\x00%.0s' {1..20})\\x00\\x00\\xFF\\x00\\x00\\xFF\\x00\\x00\\xFF\\x00\\x00\\x00\\x30\\x20\\x10\\x00\\x60\\x50\\x40\\x00"
seed clipboard_image dib-huge "\\x01\\xFF\\x00\\x28\\x00\\x00\\x00\\x30\\x75\\x00\\x00\\x30\\x75\\x00\\x00\\x01\\x00\\x08\\x00$(printf '\\x00%.0s' {1..24})"
seed clipboard_image pixels "\\x02\\x0F$two\\x02\\x00\\x01\\x00\\x40\\x50\\x60\\xFF\\x00\\x00\\x00\\x00"

# repack_folder: flags (bit 0 a record of the marked files, bit 1 naming
# another image, bits 2 and 3 files read alone with a record's word, bit 4 a
# record of version 1), then files: kind (low 3 bits:
# 0 .bin, 1 .png, 2 a sheet of the entry with the bytes laid over it, 3 a
# name of its own, 4 an entry the table lacks, 5 a link, 6-7 the entry's
# bytes with one changed; bit 3 marked for the record; bits 4-5 the entry),
# 16-bit length, bytes; then the record's text.
seed repack_folder raw-file '\x00\x00\x04\x00ABCD'
seed repack_folder sheets '\x00\x02\x00\x00\x12\x02\x00\x00\x05'
seed repack_folder record '\x01\x08\x04\x00ABCD\x1E\x01\x00\x07\x2A\x00\x00'
seed repack_folder record-other-image '\x03\x0E\x01\x00\x07\x1A\x00\x00'
seed repack_folder both-files '\x00\x06\x01\x00\x01\x02\x02\x00\x00\x09'
seed repack_folder link '\x00\x05\x00\x00'
seed repack_folder own-names '\x00\x03\x0D\x001)$030000.txt\x03\x12\x0099999999999)$0.bin'
seed repack_folder not-in-table '\x00\x04\x01\x00Z\x14\x01\x00Z'
seed repack_folder record-text '\x00rxk unpack record 1\nimage 1 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nfile bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb 1)$030000.bin\n'
seed repack_folder record-damaged '\x00\x00\x01\x00Arxk unpack record 1\r\nimage x\r\n'
# The same with a record of version 1 (SHA-256, as rxk wrote it before), and
# a record's text of version 2.
seed repack_folder record-version-1 '\x11\x08\x04\x00ABCD\x1E\x01\x00\x07\x2A\x00\x00'
seed repack_folder record-version-1-other-image '\x13\x0E\x01\x00\x07\x1A\x00\x00'
seed repack_folder record-text-2 '\x00rxk unpack record 2\nimage 1 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nfile bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb 1)$030000.bin\n'

# studio_settings: a settings file as the studio writes it, one with CRLF and
# values out of range, and a list of recent files.
seed studio_settings written 'rxk-studio-settings 1\nimage\t/roms/game%%20one.rom\nmode\traw\nentry\t5\nzoom\t4\ngrid\t1\nview\traw\tformat=2bpp\twidth=12\ttiles=16x16\tpalette=image\tpalette-offset=184320\tpalette-file=\tpalette-row=3\toffset=4096\nview\t5\tformat=4bpp\twidth=16\ttiles=8x8\tpalette=file\tpalette-offset=0\tpalette-file=/p/a%%3Db.pal\tpalette-row=0\toffset=0\n'
seed studio_settings crlf-out-of-range 'zoom\t99\r\nview\t0\twidth=4\r\nview\t248\twidth=999\tformat=9bpp\r\nentry\t-1\r\n%%ZZ\tpalette-file=%%4\n'
seed studio_settings recent '/roms/a.rom\n/roms/b%%0A.rom\n\n/roms/a.rom\n'

# canvas_edits: format, tiles a row, arrangement, size (16-bit), the bytes,
# then steps of kind, x, y, x2, y2, index (8 is added to x and y).
seed canvas_edits pencil-undo '\x03\x02\x00\x40\x00'"$(printf '\\x%02X' $(seq 0 63))"'\x00\x08\x08\x17\x0C\x05\x02\x09\x09\x00\x00\x03\x0A\x00\x00\x00\x00\x00'
seed canvas_edits sprites-move '\x06\x04\x02\x00\x04'"$(printf '\\x%02X' $(seq 0 255))"'\x03\x0A\x0A\x1A\x1A\x00\x04\x00\x00\x0D\x0E\x00\x04\x00\x00\x0D\x0E\x00\x05\x00\x00\x00\x00\x01\x08\x00\x00\x20\x20\x00\x0A\x00\x00\x00\x00\x00\x0B\x00\x00\x00\x00\x00'
seed canvas_edits partial-tile '\x01\x03\x01\x64\x00'"$(printf '\\x%02X' $(seq 100 199))"'\x02\x08\x08\x00\x00\x03\x00\x38\x08\x38\x0A\x02\x07\x38\x08\x00\x00\x01\x09\x00\x00\x00\x00\x1B\x08\x00\x00\x10\x10\x00'
# colour_word: the stored word as typed into the colour picker.
seed colour_word dollar '$03E0'
seed colour_word hex-prefix ' 0x7fff '
seed colour_word top-bit '8000'
seed colour_word too-long '12345'
seed colour_word not-hex '$1G'
# block_scan: a block of 32 bytes (4 literals, a copy of 28 from 4 back)
# behind code-like bytes and a pointer to it; at the table's start (an odd
# first byte), named by the first slot, the table whole; after a run of
# filler.
seed block_scan block-and-pointer '\x02\xA9\x10\x8D\x00\x00\x20\x00\x0F\x01\x02\x03\x04\x03\xF0\x0D\x05\x00\xC0\x60'
seed block_scan at-the-table '\x43\xD5\xC2\x00'"$(printf '\\x00%.0s' $(seq 1 9))"'\x00\x20\x00\x0F\x01\x02\x03\x04\x03\xF0\x0D'"$(printf '\\x00%.0s' $(seq 1 1000))"
seed block_scan after-filler '\x00'"$(printf '\\xFF%.0s' $(seq 1 40))"'\x00\x20\x00\x0F\x01\x02\x03\x04\x03\xF0\x0D'
# palette_scan: a row of 16 colours (transparent, then a grey ramp) after
# bytes the first byte excludes.
seed palette_scan grey-row '\x02\x00\x00\x00\x00\x00\x00\x00\x00'"$(for i in $(seq 0 15); do v=$((i * 2 * 0x421)); printf '\\x%02X\\x%02X' $((v & 255)) $((v >> 8)); done)"
seed palette_scan zeros '\x00'"$(printf '\\x00%.0s' $(seq 1 64))"
# project: a project file as rxk-cli project writes it (every kind of line),
# one with CRLF, comments and other offset forms, and malformed ones.
project_image='image 524288 sha256 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff'
seed project written "rxk project 1\n$project_image\npalette 1 0x02C000 16\npalette 2 0x03C000 256\nfree 0x033000-0x037000\n\nentry 1\nname Title font\nnote 2bpp, the second row\nview 2bpp width 32 tiles 8x8 palette found 1 row 1\n\nentry 248\nview 8bpp-linear width 4096 tiles 16x16 palette image 0x07FFFF\n\ncandidate 0x000010\n\ncandidate 0x038001\nname Rings\nview 4bpp width 8 tiles 8x16 palette grey\n"
seed project crlf-comments "rxk project 1\r\n# shared\r\n\r\n$project_image\r\npalette 1 \$2C000 16\r\nfree 209664-0x37000\r\nentry 3\r\nnote caf\xC3\xA9\r\n"
seed project twice "rxk project 1\n$project_image\nentry 4\nname a\n\nentry 4\nname b\n"
seed project bad-view "rxk project 1\n$project_image\nentry 1\nview 4bpp width 16 tiles 8x8 palette found 3\n"
seed project newer 'rxk project 2\n'
