#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The
# layers, lowest first; a layer may include its own headers and any lower
# layer's, and the two layers that share a rank never include each other:
#   platform < data < ui < messages < board, update < settings < app
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A rank=([platform]=0 [data]=1 [ui]=2 [messages]=3 [board]=4 [update]=4 [settings]=5 [app]=6)
status=0
while IFS= read -r file; do
  layer=${file#src/}
  layer=${layer%%/*}
  [[ -n ${rank[$layer]+set} ]] || { echo "$file: folder $layer is no known layer"; status=1; continue; }
  while IFS=: read -r line target; do
    used=${target%%/*}
    [[ $used == "$target" ]] && continue # generated headers without a folder
    if [[ -z ${rank[$used]+set} ]]; then
      echo "$file:$line: includes $target from no known layer"
      status=1
    elif ((rank[$used] > rank[$layer])) || { ((rank[$used] == rank[$layer])) && [[ $used != "$layer" ]]; }; then
      echo "$file:$line: $layer must not include $target"
      status=1
    fi
  done < <(grep -no '^#include "[^"]*"' "$file" | sed 's/:#include "\(.*\)"$/:\1/')
done < <(git ls-files 'src/*.cpp' 'src/*.h')
((status == 0)) && echo "layers: every include points down"

# Every modal window goes through the one rule, EndRequest::runModal (a stop
# signal closes it, nobody answering ends it): no static message boxes or
# dialog helpers, and exec() only there and on plain event loops.
rule=src/platform/modal/EndRequest.cpp
modal=0
while IFS=: read -r file line text; do
  [[ $file == "$rule" ]] && continue
  if [[ $text =~ ([A-Za-z_][A-Za-z0-9_]*)(\.|-\>)exec\( ]] &&
    grep -qE "QEventLoop[[:space:]]+${BASH_REMATCH[1]}\b" "$file"; then
    continue
  fi
  echo "$file:$line: a modal window outside EndRequest::runModal: ${text#"${text%%[![:space:]]*}"}"
  modal=1
done < <(git grep -nE 'QMessageBox::(critical|warning|information|question|about)|Q(Color|Font|File|Input)Dialog::get|(\.|->)exec\(' -- 'src/*.cpp' 'src/*.h')
((modal == 0)) && echo "modal windows: every one goes through the one rule"
((status == 0 && modal == 0))
