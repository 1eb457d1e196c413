#!/bin/sh
# Speaks the web view helper's line protocol without an engine, for tests of the game's side.
#   fake_webview.sh MODE LOG
# MODE noready: leaves at once, as the helper does without a display. MODE ready: answers, and
# writes every command it reads to LOG. Loads play pages by address: "redirect" goes on to an
# address with "complete", "fail" fails, "die" ends the helper, anything else just arrives.
mode=$1
log=$2
[ "$mode" = noready ] && exit 3
echo ready
# Noise a helper should never send, which the game must pass over.
printf 'bogus line\nlocation\nlocation a\\qb\n'
while IFS= read -r line; do
  echo "$line" >>"$log"
  case "$line" in
    "load "*)
      url=${line#load }
      case "$url" in
        *redirect*) echo "location $url"; echo "location ${url%%redirect*}complete" ;;
        *fail*) echo "location $url"; echo "error cannot reach $url" ;;
        *die*) exit 1 ;;
        *) echo "location $url" ;;
      esac ;;
    close) echo closed ;;
  esac
done
