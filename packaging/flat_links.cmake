# Copies the README or a manual (IN) to OUT with its links made for the installed
# layout, where the manuals lie beside the README: "doc/x.md" becomes "x.md" and
# "../README.md" becomes "README.md".
file(READ ${IN} text)
string(REPLACE "](doc/" "](" text "${text}")
string(REPLACE "](../README.md" "](README.md" text "${text}")
file(WRITE ${OUT} "${text}")
