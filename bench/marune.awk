# MARUNE's test run written in awk: what a sysop could use instead. Run it in the station's
# directory, like MARUNE:
#
#     LC_ALL=C awk -f marune.awk
#
# It reads marune.cfg and the week file, scans the week's log and writes the same report
# and notices, byte for byte, with "/EX" at the end of the report; like a test run it
# leaves the week file as it is, and it shows no progress. Texts are bytes (hence LC_ALL=C)
# and are cut at 255 characters like the program's; the download counters wrap at 32 bits.

# The lines of a file as the program reads them: each ends at a CR (an LF right after the
# CR belongs to it) and a Ctrl-Z ends the file. Returns the number of lines in lines[].
function read_lines(name, lines,    n, line, z, saved) {
  saved = RS
  RS = "\r\n?"
  n = 0
  while ((getline line < name) > 0) {
    z = index(line, "\032")
    if (z) {
      if (z > 1) lines[++n] = cut(substr(line, 1, z - 1))
      break
    }
    lines[++n] = cut(line)
  }
  close(name)
  RS = saved
  return n
}

function cut(s) {
  return length(s) > 255 ? substr(s, 1, 255) : s
}

# The next settings value: comment lines ("#" first) before it are passed over, but a
# comment on the file's last line is the value, and past the end values are empty.
function next_value(    v) {
  v = ++cfg_at <= cfg_n ? cfg[cfg_at] : ""
  while (cfg_at < cfg_n && substr(v, 1, 1) == "#") v = cfg[++cfg_at]
  return v
}

# The integer conversion: leading blanks, a sign, decimal digits or "$" and hexadecimal
# digits, nothing after. Sets VALUE and returns 1 when the whole text is a number.
function val(s,    neg, hex, c, d, v, digits) {
  sub(/^ +/, "", s)
  neg = 0
  if (s ~ /^[-+]/) {
    neg = substr(s, 1, 1) == "-"
    s = substr(s, 2)
  }
  hex = substr(s, 1, 1) == "$"
  if (hex) s = substr(s, 2)
  if (s == "" || (hex ? s !~ /^[0-9A-Fa-f]+$/ : s !~ /^[0-9]+$/)) return 0
  v = 0
  for (digits = 1; digits <= length(s); digits++) {
    c = substr(s, digits, 1)
    d = index("0123456789ABCDEF", toupper(c)) - 1
    v = hex ? v * 16 + d : v * 10 + d
    if (v > (hex ? 4294967295 : 2147483647)) return 0
  }
  if (hex && v > 2147483647) v -= 4294967296
  VALUE = neg ? -v : v
  return 1
}

# 32-bit counters wrap like the program's.
function up32(n) {
  n++
  return n > 2147483647 ? n - 4294967296 : n
}

BEGIN {
  HEADER = "MARUNE for FBB v. 1.0 \341eta   22. September 1996  Teodric  Hadrel/Vostik"
  ORS = "\r\n"

  cfg_n = read_lines("marune.cfg", cfg)
  BBS = next_value()
  SYSOP = next_value()
  MAIL = next_value()
  ROUTE = next_value()
  IDFIL = cut(next_value() "marune.id")
  read_lines(IDFIL, week)
  NYFIL = week[1]
  if (!val(NYFIL) || VALUE < -32768 || VALUE > 32767) {
    print "Error in ID file Please check week number " > "/dev/stderr"
    failed = 1
    exit 1
  }
  LOGNR = VALUE
  LOGFIL = cut(next_value() "fbblog." NYFIL)
  POSTFIL = next_value()
  YAPPFIL = next_value()
  for (i = 0; i < 10; i++) PORTNAME[substr("ABCDEFGHIJ", i + 1, 1)] = substr(next_value(), 1, 9)

  print "SP " SYSOP " @ " BBS > YAPPFIL
  print "Yapp list for week " LOGNR > YAPPFIL
  print "List of Yapp from your BBS " BBS " in week " LOGNR > YAPPFIL
  print "" > YAPPFIL
  printf "" > POSTFIL

  # The notice's fixed lines, joined once.
  NOTICE_HEAD = ORS "Download of files" ORS HEADER ORS ORS "Hello "
  NOTICE_FROM = ORS ORS cut("You have download a file from " BBS) ORS
  NOTICE_TAIL = ORS ORS "If there is something else you want to download" ORS \
      "Please let me know, and I will se if i can" ORS "Get it on Internet or another place." \
      ORS ORS cut("Greetings from " SYSOP " @ " BBS) ORS "/EX"

  RS = "\r\n?"
  ARGV[1] = LOGFIL
  ARGC = 2
}

{
  line = $0
  z = index(line, "\032")
  if (z) {
    if (z == 1) exit
    line = substr(line, 1, z - 1)
    stop = 1
  }
  if (length(line) > 255) line = substr(line, 1, 255)

  ch = substr(line, 11, 2)
  if (ch ~ /^[0-9][0-9]$/) {
    number = ch + 0
  } else if (val(ch)) {
    number = VALUE
  } else {
    print "Error in Logfile or mayby MARUNE" > "/dev/stderr"
    failed = 1
    exit 1
  }
  # A lone LF in a line must not start a new line in an import file.
  if (index(line, "\n")) gsub(/\n/, " ", line)
  # A control byte reaches the reader's terminal: it is shown as "?".
  gsub(/[\000-\037\177]/, "?", line)
  known = number >= 0 && number < 100

  if (substr(line, 13, 1) == "C") {
    connects++
    if (known) {
      for (dash = 22; dash >= 16 && substr(line, dash, 1) != "-"; dash--);
      CONNECT[number] = dash >= 16 ? substr(line, 16, dash - 16) : ""
      port = substr(line, 14, 1)
      for (i = 1; i <= 10; i++) {
        letter = substr("ABCDEFGHIJ", i, 1)
        if (port == letter) port = PORTNAME[letter]
      }
      CHANNEL[number] = port
    }
  }
  if (known && substr(line, 13, 2) == "XB") CONNECT[number] = CHANNEL[number] = ""

  kind = ""
  if (substr(line, 15, 3) == "GET") {
    kind = substr(line, 14, 1)
    if (kind == "Z") zget = up32(zget)
    else if (kind == "Y") yget = up32(yget)
    else if (kind == "B") bget = up32(bget)
    else if (kind == "X") xget = up32(xget)
    else kind = ""
    if (kind != "") download(kind "GET", 19)
  }
  if (substr(line, 14, 2) == "YD") {
    yd = up32(yd)
    download("YD", 17)
  }
  if (stop) exit
}

function download(cmd, col,    call, port, dato, tid, fil) {
  call = known ? CONNECT[number] : ""
  port = known ? CHANNEL[number] : ""
  dato = substr(line, 3, 2) "-" substr(line, 1, 2)
  tid = substr(line, 5, 2) ":" substr(line, 7, 2)
  printf "On %9s  Call = %6s  File : %12s Date = %s Tid = %s %s\r\n", port, call,
      substr(line, col, 12), dato, tid, cmd > YAPPFIL
  # The notice shows the whole rest of the line; YD or not is told by columns 14 and 15.
  fil = substr(line, substr(line, 14, 2) == "YD" ? 17 : 19)
  print "SP " call NOTICE_HEAD call NOTICE_FROM \
      cut("The name of the file(s) is " fil " and you ") ORS \
      "downloaded the file on the " dato "  at " tid " on port " port NOTICE_TAIL > POSTFIL
}

END {
  if (failed) exit 1
  print "" > YAPPFIL
  printf "Number of ZGET      = %5d\r\n", zget > YAPPFIL
  printf "Number of YGET      = %5d\r\n", yget > YAPPFIL
  printf "Number of XGET      = %5d\r\n", xget > YAPPFIL
  printf "Number of BGET      = %5d\r\n", bget > YAPPFIL
  printf "Number of YD        = %5d\r\n", yd > YAPPFIL
  printf "Number of Connects  = %5d\r\n", connects > YAPPFIL
  print "" > YAPPFIL
  print HEADER > YAPPFIL
  print "/EX" > YAPPFIL
}
