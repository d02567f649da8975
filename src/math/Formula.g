// The formula language of skins: infix expressions over numbers, booleans, strings, dates,
// identifiers and calls. Generated for the ANTLR 3 C runtime with tree output.
// Token numbers come from the vocabulary FormulaVocab.tokens (written by cmake/FormulaGrammar.cmake);
// the builders rely on them through EFormulaToken.
grammar Formula;

options {
    language = C;
    output = AST;
    ASTLabelType = pANTLR3_BASE_TREE;
    tokenVocab = FormulaVocab;
}

tokens {
    PARAM;
    NEGATE;
}

expression
    : logicalExpression EOF!
    ;

logicalExpression
    : andExpression (OR^ andExpression)*
    ;

andExpression
    : equalityExpression (AND^ equalityExpression)*
    ;

equalityExpression
    : relationalExpression ((EQUALS | NOTEQUALS)^ relationalExpression)*
    ;

relationalExpression
    : additiveExpression ((LTH | LTEQ | GT | GTEQ)^ additiveExpression)*
    ;

additiveExpression
    : multiplicativeExpression ((PLUS | MINUS)^ multiplicativeExpression)*
    ;

multiplicativeExpression
    : powerExpression ((MULT | DIV | MOD)^ powerExpression)*
    ;

powerExpression
    : unaryExpression (POW^ unaryExpression)*
    ;

// A prefix operator takes one primary: '--1' and '!-x' are rejected, '2^-1' is valid.
unaryExpression
    : primaryExpression
    | NOT^ primaryExpression
    | MINUS primaryExpression -> ^(NEGATE primaryExpression)
    ;

primaryExpression
    : '('! logicalExpression ')'!
    | value
    ;

value
    : INTEGER
    | FLOAT
    | DATETIME
    | BOOLEAN
    | STRING
    | function
    | parameter
    ;

parameter
    : IDENT -> ^(PARAM IDENT)
    ;

function
    : IDENT '(' (logicalExpression (',' logicalExpression)*)? ')' -> ^(IDENT logicalExpression*)
    ;

STRING
    : '\'' (EscapeSequence | ' '..'&' | '('..'[' | ']'..'\u00FF')* '\''
    ;

OR        : '||' | 'or';
AND       : '&&' | 'and';
EQUALS    : '=' | '==';
NOTEQUALS : '!=' | '<>';
LTH       : '<';
LTEQ      : '<=';
GT        : '>';
GTEQ      : '>=';
PLUS      : '+';
MINUS     : '-';
MULT      : '*';
DIV       : '/';
MOD       : '%';
POW       : '^';
NOT       : '!' | 'not';

INTEGER
    : '0'..'9'+
    ;

FLOAT
    : '0'..'9'* '.' '0'..'9'+
    ;

DATETIME
    : '#' (~'#')* '#'
    ;

BOOLEAN
    : 'true' | 'false'
    ;

// Model identifiers such as dsp.sample_rate or a[2] are single identifiers. Keywords win over
// identifiers only when no identifier character follows them.
IDENT
    : ('$' | '_' | 'a'..'z' | 'A'..'Z') ('$' | '.' | '0'..'9' | 'A'..'Z' | '[' | ']' | '_' | 'a'..'z')*
    ;

fragment EscapeSequence
    : '\\' ('n' | 'r' | 't' | '\'' | '\\' | UnicodeEscape)
    ;

fragment UnicodeEscape
    : 'u' HexDigit HexDigit HexDigit HexDigit
    ;

fragment HexDigit
    : '0'..'9' | 'A'..'F' | 'a'..'f'
    ;

// One blank per token, kept off the parser's channel.
WS
    : (' ' | '\t' | '\n' | '\u000C' | '\r') { $channel = HIDDEN; }
    ;
