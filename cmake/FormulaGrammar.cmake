# The formula lexer and parser are generated from src/math/Formula.g by the antlr3 tool into the
# build tree and compiled into corvel_math; the generated code is never committed.
if(NOT TARGET corvel_math)
  return()
endif()

find_program(ANTLR3_TOOL antlr3 REQUIRED)

set(_formula_grammar ${CMAKE_SOURCE_DIR}/src/math/Formula.g)
set(_formula_gen ${CMAKE_BINARY_DIR}/generated/formula)
file(MAKE_DIRECTORY ${_formula_gen})

# The tool numbers tokens alphabetically; this vocabulary fixes the numbers of the language. The
# literals "(", ")" and "," are left out so that the lexer keeps their rules; they follow as 31 to 33.
file(CONFIGURE OUTPUT ${_formula_gen}/FormulaVocab.tokens @ONLY CONTENT [[
PARAM=4
NEGATE=5
STRING=6
OR=7
AND=8
EQUALS=9
NOTEQUALS=10
LTH=11
LTEQ=12
GT=13
GTEQ=14
PLUS=15
MINUS=16
MULT=17
DIV=18
MOD=19
POW=20
NOT=21
INTEGER=22
FLOAT=23
DATETIME=24
BOOLEAN=25
IDENT=26
EscapeSequence=27
UnicodeEscape=28
HexDigit=29
WS=30
]])

set(_formula_outputs
  ${_formula_gen}/FormulaLexer.c ${_formula_gen}/FormulaLexer.h
  ${_formula_gen}/FormulaParser.c ${_formula_gen}/FormulaParser.h)

# The C templates of the tool print harmless template warnings: keep them in a log unless it fails.
add_custom_command(
  OUTPUT ${_formula_outputs}
  COMMAND sh -c "\"$0\" -fo \"$1\" -lib \"$1\" \"$2\" > \"$1/antlr3.log\" 2>&1 || { cat \"$1/antlr3.log\"; exit 1; }"
          ${ANTLR3_TOOL} ${_formula_gen} ${_formula_grammar}
  DEPENDS ${_formula_grammar} ${_formula_gen}/FormulaVocab.tokens
  COMMENT "Generating the formula lexer and parser"
  VERBATIM)

target_sources(corvel_math PRIVATE ${_formula_outputs})
target_include_directories(corvel_math PRIVATE ${_formula_gen})
set_source_files_properties(${_formula_gen}/FormulaLexer.c ${_formula_gen}/FormulaParser.c
  PROPERTIES GENERATED TRUE COMPILE_OPTIONS -w)
