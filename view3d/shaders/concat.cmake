# Writes OUTPUT from the files of INPUTS ("|"-separated) in order.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(text "")
foreach(f ${inputs})
  file(READ ${f} part)
  string(APPEND text "${part}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
