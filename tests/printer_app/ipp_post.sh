# shellcheck shell=bash
# A Print-Job request by hand (sourced): sent by curl with its credentials
# at once and without "Expect: 100-continue". PAPPL 1.3.1 answers the
# expectation before it checks credentials, then 401 and closes the
# connection, which ipptool's retry then meets at random under load; curl
# also streams a large document instead of sending it twice.

ipp_attr() {  # ipp_attr TAG NAME VALUE: one attribute (ASCII name and value)
  local n=${#2} v=${#3}
  printf "\\x$1\\x$(printf %02x $((n >> 8)))\\x$(printf %02x $((n & 255)))%s" "$2"
  printf "\\x$(printf %02x $((v >> 8)))\\x$(printf %02x $((v & 255)))%s" "$3"
}

# ipp_post_print PORT PRINTER USER PASSWORD JOBNAME FILE FORMAT: true when
# the printer accepted the job (status successful-ok).
ipp_post_print() {
  local port=$1 printer=$2 user=$3 password=$4 name=$5 file=$6 format=$7 answer
  answer=$(mktemp)
  {
    printf '\x02\x00\x00\x02\x00\x00\x00\x01\x01'
    ipp_attr 47 attributes-charset utf-8
    ipp_attr 48 attributes-natural-language en
    ipp_attr 45 printer-uri "ipp://localhost:$port/ipp/print/$printer"
    ipp_attr 42 requesting-user-name "$user"
    ipp_attr 42 job-name "$name"
    ipp_attr 49 document-format "$format"
    printf '\x03'
    cat "$file"
  } | curl -s -f -u "$user:$password" -H 'Content-Type: application/ipp' -H 'Expect:' -X POST -T - \
    -o "$answer" "http://localhost:$port/ipp/print/$printer" || { rm -f "$answer"; return 1; }
  local status
  status=$(od -An -j2 -N2 -tx1 "$answer" | tr -d ' ')
  rm -f "$answer"
  [ "$status" = 0000 ]
}
