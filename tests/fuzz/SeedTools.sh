# Shell helpers shared by the seed scripts (sourced, not run).
# prefix BYTE_HEX IN OUT: writes OUT as one byte (two hex digits) then IN.
prefix() {
  { printf "\\x$1"; cat "$2"; } > "$3"
}
# tone SECONDS RATE CHANNELS OUT.wav: a short sine sweep made with sox.
tone() {
  sox -n -r "$2" -c "$3" -b 16 "$4" synth "$1" sine 300-3000 vol 0.5
}
