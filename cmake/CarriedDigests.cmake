# Writes the SHA-256 of each carried 7-Zip file, as embedded (signed, when the build signs), one
# "RESOURCE hex" line each. Run as a build step: cmake -DOUT=file -DFILES="7ZEXE=path|..." -P this.
set(_text "")
string(REPLACE "|" ";" _entries "${FILES}")
foreach(_entry IN LISTS _entries)
  string(FIND "${_entry}" "=" _at)
  string(SUBSTRING "${_entry}" 0 ${_at} _name)
  math(EXPR _from "${_at} + 1")
  string(SUBSTRING "${_entry}" ${_from} -1 _path)
  file(SHA256 "${_path}" _digest)
  string(APPEND _text "${_name} ${_digest}\n")
endforeach()
file(WRITE "${OUT}" "${_text}")
