# Sourced by the package's checks: hardened ELF WHAT fails (through the caller's fail) unless
# the program ELF is stripped, without a .comment section, linked with -z now and RELRO, and
# calls a fortified function. WHAT names it in the failure ("marune", "arm64 marune").
hardened() {
  local elf=$1 what=$2 sections dynamic segments symbols
  # Whole, into variables: grep -q would end a pipe early, and pipefail take that as failure.
  sections=$(readelf -SW "$elf") dynamic=$(readelf -dW "$elf") segments=$(readelf -lW "$elf")
  symbols=$(readelf -sW --dyn-syms "$elf")
  ! grep -q '\.comment' <<<"$sections" || fail "$what keeps its .comment section"
  ! grep -q '\.symtab' <<<"$sections" || fail "$what is not stripped"
  grep -q 'BIND_NOW' <<<"$dynamic" || fail "$what is not linked with -z now"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$what has no RELRO"
  grep -q '__.*_chk@' <<<"$symbols" || fail "$what calls no fortified function"
}
