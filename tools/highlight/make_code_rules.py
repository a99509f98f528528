#!/usr/bin/env python3
"""Writes resources/highlight/code-rules.json: the colouring rules of fenced code blocks, one
entry per language name, each a dictionary from token kind to an ICU pattern."""
import json, os, sys

NUMBER = r"(?<!\w)(((0x[0-9a-fA-F]+)|(([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?))[fFlLuU]{0,2})(?!\w)"
URL = r"((https?|mailto|ftp|file)://([-\w\.]+)+(:\d+)?(/([\w/_\.]*(\?\S+)?)?)?)"
DOC = r"\/\*(.*?)\*\/"
DOC_KEY = r"(\/\*|\*\/)"
MARKUP_DOC = r"<!--(.*?)-->"
MARKUP_DOC_KEY = r"(<!--|-->)"
PRE = r"(#.*?)[\r\n]"
ATTR = r"(\.[^\d]\w+)"
CHAR = r"('.')"
STRING = r'("(?:[^"\\]|\\.)*")'
STRING_AT = r'(@?"(?:[^"\\]|\\.)*")'
STRING_BOTH = r'("(?:[^"\\]|\\.)*"|' + r"'(?:[^'\\]|\\.)*')"
STRING_DOLLAR = r"(\$(?:[^$\\]|\\.)*\$)"
STRING_SINGLE = r"('(?:[^'\\]|\\.)*')"
PROJECT = r"(?<!\w)([A-Z][A-Z0-9]*[a-z]\w*)(?!\w)"
OTHER = r"(@\w+)"

C_KW = "auto break case char const continue default do double else enum extern float for goto if inline int long register restrict return short signed sizeof static struct switch typedef union unsigned void volatile while NULL true false"
CPP_KW = C_KW + " alignas alignof and bool catch class constexpr const_cast decltype delete dynamic_cast explicit export friend mutable namespace new noexcept not nullptr operator or private protected public reinterpret_cast static_assert static_cast template this thread_local throw try typeid typename using virtual wchar_t xor"
JAVA_KW = "abstract assert boolean break byte case catch char class const continue default do double else enum extends final finally float for goto if implements import instanceof int interface long native new package private protected public return short static strictfp super switch synchronized this throw throws transient try void volatile while true false null var"
JS_KW = "async await break case catch class const continue debugger default delete do else export extends finally for function if import in instanceof let new return super switch this throw try typeof var void while with yield true false null undefined NaN Infinity"
CS_KW = "abstract as base bool break byte case catch char checked class const continue decimal default delegate do double else enum event explicit extern false finally fixed float for foreach goto if implicit in int interface internal is lock long namespace new null object operator out override params private protected public readonly ref return sbyte sealed short sizeof stackalloc static string struct switch this throw true try typeof uint ulong unchecked unsafe ushort using var virtual void volatile while async await"
AS_KW = "as break case catch class const continue default delete do dynamic each else extends false final finally for function get if implements import in include instanceof interface internal is namespace native new null override package private protected public return set static super switch this throw to true try typeof use var void while with"
SQL_KW = "select from where insert into values update set delete create table drop alter add column index view primary key foreign references not null and or in is like between join inner left right outer full on as order by group having limit offset union all distinct case when then else end exists begin commit rollback transaction grant revoke default unique check constraint database schema procedure function trigger SELECT FROM WHERE INSERT INTO VALUES UPDATE SET DELETE CREATE TABLE DROP ALTER JOIN ON AS ORDER BY GROUP HAVING LIMIT AND OR NOT NULL"
VB_KW = "AddHandler AddressOf Alias And AndAlso As Boolean ByRef Byte ByVal Call Case Catch Class Const Continue Date Decimal Declare Default Delegate Dim Do Double Each Else ElseIf End Enum Erase Error Event Exit False Finally For Friend Function Get GoTo Handles If Implements Imports In Inherits Integer Interface Is Let Lib Like Long Loop Me Mod Module MustInherit MustOverride MyBase New Next Not Nothing Object Of On Option Optional Or OrElse Overloads Overridable Overrides Private Property Protected Public RaiseEvent ReadOnly ReDim Return Select Set Shadows Shared Short Single Static Step Stop String Structure Sub Then Throw To True Try TypeOf Until Variant When While With WriteOnly Xor"
PASCAL_KW = "and array begin case const div do downto else end file for function goto if in label mod nil not of or packed procedure program record repeat set then to type until var while with uses unit interface implementation class object constructor destructor private public protected published property inherited string integer real boolean char true false"
ASM_X86 = "mov add sub mul imul div idiv inc dec and or xor not neg shl shr sal sar rol ror cmp test jmp je jne jz jnz jg jge jl jle ja jae jb jbe call ret push pop lea nop int loop movzx movsx cmovz cmovnz section global extern db dw dd dq resb resw resd eax ebx ecx edx esi edi esp ebp rax rbx rcx rdx rsi rdi rsp rbp al ah bl bh cl ch dl dh"
ASM_MIPS = "add addi addiu addu and andi beq bgez bgtz blez bltz bne div divu j jal jalr jr lb lbu lh lhu li la lui lw move mfhi mflo mult multu nor or ori sb sh sll sllv slt slti sltiu sltu sra srl sub subu sw syscall xor xori nop zero at v0 v1 a0 a1 a2 a3 t0 t1 t2 t3 t4 t5 t6 t7 s0 s1 s2 s3 s4 s5 s6 s7 t8 t9 gp sp fp ra"
GAS = "mov movl movq addl addq subl subq imul idiv incl decl andl orl xorl notl negl shl shr cmp cmpl test jmp je jne jz jnz jg jge jl jle call ret push pushl pushq pop popl popq lea leal leaq nop int section text data bss globl global align ascii asciz byte word long quad string"

KEYWORDS = {
    "actionscript": AS_KW, "actionscript3": AS_KW,
    "active4d": "If Else End if Case of End case For End for While End while Repeat Until Begin SQL End SQL method C_TEXT C_LONGINT C_REAL C_BOOLEAN C_DATE C_POINTER C_BLOB ARRAY TEXT True False Current date Current time",
    "ada": "abort abs abstract accept access aliased all and array at begin body case constant declare delay delta digits do else elsif end entry exception exit for function generic goto if in interface is limited loop mod new not null of or others out overriding package pragma private procedure protected raise range record rem renames requeue return reverse select separate some subtype synchronized tagged task terminate then type until use when while with xor",
    "ampl": "set param var arc minimize maximize subject to node let data model solve display option include reset in within union inter diff symdiff cross sum prod min max forall exists if then else integer binary default dimen",
    "apache": "AccessFileName Action AddDefaultCharset AddEncoding AddHandler AddType Alias AliasMatch Allow AllowOverride AuthName AuthType AuthUserFile DefaultType Deny Directory DirectoryIndex DocumentRoot ErrorDocument ErrorLog Files FilesMatch Header Include IfModule KeepAlive Listen LoadModule Location LogFormat LogLevel NameVirtualHost Options Order Redirect RewriteBase RewriteCond RewriteEngine RewriteRule Require ServerAdmin ServerAlias ServerName ServerRoot SetEnv SetHandler SSLEngine SSLCertificateFile SSLCertificateKeyFile User Group VirtualHost",
    "applescript": "about above after against and apart around as aside at back before beginning behind below beneath beside between but by considering contain contains continue copy div does eighth else end equal equals error every exit false fifth first for fourth from front get given global if ignoring in instead into is it its last local me middle mod my ninth not of on onto or out over prop property put ref reference repeat return returning script second set seventh since sixth some tell tenth that the then third through thru timeout times to transaction true try until where while whose with without",
    "asm-mips": ASM_MIPS, "asm-x86": ASM_X86, "gnuassembler": GAS,
    "asp-js": JS_KW + " Response Request Server Session Application",
    "asp-vb": VB_KW + " Response Request Server Session Application",
    "aspdotnet-cs": CS_KW, "aspdotnet-vb": VB_KW,
    "awk": "BEGIN END if else while for do break continue next nextfile exit return delete in getline function func print printf close system fflush length substr index split sub gsub match sprintf tolower toupper NR NF FS OFS RS ORS FILENAME",
    "batch": "echo set if else goto call exit for in do not exist defined errorlevel rem pause cd md rd del copy move ren type cls start shift setlocal endlocal pushd popd choice title ECHO SET IF ELSE GOTO CALL EXIT FOR IN DO NOT EXIST REM",
    "c": C_KW, "header": C_KW + " define include ifdef ifndef endif pragma",
    "cobol": "ACCEPT ADD CALL CLOSE COMPUTE CONFIGURATION DATA DISPLAY DIVIDE DIVISION ELSE END-IF END-PERFORM ENVIRONMENT EVALUATE EXIT FD FILE GOBACK GO IDENTIFICATION IF INPUT INPUT-OUTPUT IS MOVE MULTIPLY OPEN OUTPUT PERFORM PIC PICTURE PROCEDURE PROGRAM-ID READ SECTION SELECT STOP RUN SUBTRACT THEN TO UNTIL USING VALUE VARYING WHEN WORKING-STORAGE WRITE ZERO ZEROS SPACE SPACES",
    "coldfusion": "cfif cfelse cfelseif cfloop cfset cfoutput cfquery cfinclude cffunction cfargument cfreturn cfcomponent cfscript cftry cfcatch cfthrow cfparam cfswitch cfcase cfdefaultcase cfabort cfdump function var return if else for while do break continue switch case default try catch true false",
    "cpp": CPP_KW,
    "csharp": CS_KW,
    "csound": "instr endin opcode endop sr kr ksmps nchnls 0dbfs if then elseif else endif goto igoto kgoto tigoto timout while do od until oscil oscili poscil table tablei line linseg expon expseg out outs outch in ins xin xout init",
    "d": "abstract alias align asm assert auto body bool break byte case cast catch cdouble cent cfloat char class const continue creal dchar debug default delegate delete deprecated do double else enum export extern false final finally float for foreach foreach_reverse function goto idouble if ifloat immutable import in inout int interface invariant ireal is lazy long macro mixin module new nothrow null out override package pragma private protected public pure real ref return scope shared short static struct super switch synchronized template this throw true try typeid typeof ubyte ucent uint ulong union unittest ushort version void wchar while with",
    "dylan": "define end method class generic function let local if else elseif unless case select while until for from to below above by in finally block exception cleanup begin module library use export create variable constant slot sealed open abstract concrete primary free inherited virtual instance keyword required each-subclass signal error otherwise then values #t #f",
    "eiffel": "agent alias all and as assign attribute check class convert create Current debug deferred do else elseif end ensure expanded export external False feature from frozen if implies inherit inspect invariant like local loop not note obsolete old once only or Precursor redefine rename require rescue Result retry select separate then True TUPLE undefine until variant Void when xor",
    "erl": "after and andalso band begin bnot bor bsl bsr bxor case catch cond div end fun if let not of or orelse receive rem try when xor module export import define record include behaviour spawn self true false ok undefined",
    "eztpl": "if elseif else set def undef foreach while do let section delimiter include default literal append_block run-once cache-block true false null",
    "fortran": "program end subroutine function module use implicit none integer real double precision complex logical character parameter dimension allocatable allocate deallocate if then else elseif endif do enddo while call return stop contains interface type intent in out inout print write read open close format select case default cycle exit pure elemental recursive result",
    "freefem": "mesh fespace func solve problem int1d int2d on plot border buildmesh adaptmesh macro for while if else break continue real int bool string complex matrix varf load include cout endl true false",
    "fsharp": "abstract and as assert base begin class default delegate do done downcast downto elif else end exception extern false finally for fun function global if in inherit inline interface internal lazy let match member module mutable namespace new not null of open or override private public rec return sig static struct then to true try type upcast use val void when while with yield",
    "gedcom": "HEAD TRLR INDI FAM NAME SEX BIRT DEAT DATE PLAC FAMC FAMS HUSB WIFE CHIL MARR DIV SOUR NOTE OBJE CHAN GEDC VERS CHAR SUBM",
    "go": "break case chan const continue default defer else fallthrough for func go goto if import interface map package range return select struct switch type var true false nil iota append cap close copy delete len make new panic print println recover",
    "haskell": "as case class data default deriving do else family forall foreign hiding if import in infix infixl infixr instance let mdo module newtype of proc qualified rec then type where True False Nothing Just",
    "idl": "and begin break case common compile_opt continue do else end endcase endelse endfor endif endrep endswitch endwhile eq for forward_function function ge goto gt if inherits le lt mod ne not of on_ioerror or pro repeat switch then until while xor",
    "java": JAVA_KW, "javafx": JAVA_KW + " bind bound def from insert inverse on replace reverse sizeof tween",
    "javascript": JS_KW, "jsp": JAVA_KW,
    "latex": r"\\begin \\end \\documentclass \\usepackage \\section \\subsection \\subsubsection \\chapter \\title \\author \\date \\maketitle \\label \\ref \\cite \\item \\textbf \\textit \\emph \\newcommand \\renewcommand \\input \\include".replace("\\\\", "\\"),
    "lilypond": r"\\version \\header \\score \\layout \\midi \\relative \\new \\clef \\key \\time \\tempo \\repeat \\alternative \\bar \\partial \\transpose \\markup \\major \\minor Staff Voice Lyrics".replace("\\\\", "\\"),
    "lisp": "defun defvar defparameter defconstant defmacro defclass defmethod defgeneric let let* lambda if cond when unless case progn prog1 loop do dolist dotimes return setq setf quote function and or not car cdr cons list append nil t",
    "logtalk": "object end_object protocol end_protocol category end_category public protected private info mode uses calls initialization dynamic discontiguous multifile encoding set_logtalk_flag implements imports extends instantiates specializes self this sender parameter true fail",
    "lsl": "default state integer float string key vector rotation list if else for do while jump return llSay llOwnerSay llSetText llListen llGetPos llSetPos llGetOwner state_entry touch_start listen timer on_rez TRUE FALSE NULL_KEY ZERO_VECTOR",
    "lua": "and break do else elseif end false for function goto if in local nil not or repeat return then true until while require self",
    "matlab": "break case catch classdef continue else elseif end for function global if otherwise parfor persistent return spmd switch try while true false pi inf nan eps zeros ones disp fprintf plot",
    "mel": "if else for while do switch case default break continue return global proc int float string vector matrix true false on off yes no",
    "metapost": "beginfig endfig def enddef vardef primarydef secondarydef tertiarydef for endfor forever exitif if elseif else fi draw fill filldraw drawarrow label dotlabel pickup withpen withcolor dashed scaled shifted rotated path pair numeric boolean string picture color pen transform save input end",
    "metaslang": "spec endspec def op type axiom theorem conjecture fa ex let in if then else case of fn import qualifying by translate morphism colimit diagram true false",
    "mysql": SQL_KW + " AUTO_INCREMENT ENGINE CHARSET InnoDB MyISAM SHOW DESCRIBE USE unsigned zerofill",
    "nemerle": "abstract and array as base catch class def delegate do else enum event extern false finally for foreach fun if implements in interface internal lock macro match module mutable namespace new null out override params private protected public ref sealed static struct syntax this throw true try type typeof unless using variant virtual void when where while with",
    "nrnhoc": "begintemplate endtemplate proc func obfunc iterator public external objref strdef double if else for while break continue return local print create access connect insert forall ifsec forsec",
    "objectivec": C_KW + " @interface @implementation @end @protocol @property @synthesize @class @selector @private @public @protected @try @catch @finally @throw @autoreleasepool id self super nil Nil YES NO BOOL SEL IMP instancetype nonatomic atomic strong weak copy assign readonly readwrite",
    "objectivecaml": "and as assert begin class constraint do done downto else end exception external false for fun function functor if in include inherit initializer lazy let match method module mutable new object of open or private rec sig struct then to true try type val virtual when while with",
    "ox": "array break case char class const continue decl default delete do double else enum extern for foreach goto if inline int matrix new operator private protected public return short static string struct switch virtual while TRUE FALSE",
    "pascal": PASCAL_KW,
    "pdf": "obj endobj stream endstream xref trailer startxref R true false null Type Page Pages Catalog Font Contents Resources MediaBox Parent Kids Count Length Filter",
    "perl": "my our local sub return if elsif else unless while until for foreach last next redo do package use require no BEGIN END print printf say open close chomp chop defined delete each exists grep join keys map pop push shift splice split sort undef unshift values wantarray eq ne lt gt le ge and or not",
    "php": "abstract and array as break callable case catch class clone const continue declare default do echo else elseif empty enddeclare endfor endforeach endif endswitch endwhile extends final finally fn for foreach function global goto if implements include include_once instanceof insteadof interface isset list match namespace new or print private protected public readonly require require_once return static switch throw trait try unset use var while xor yield true false null",
    "postscript": "def begin end dict if ifelse for forall repeat loop exit moveto lineto rmoveto rlineto curveto closepath newpath stroke fill show showpage setfont findfont scalefont setgray setrgbcolor translate rotate scale gsave grestore dup pop exch roll true false",
    "prolog": "is not mod rem div true fail halt consult assert asserta assertz retract findall bagof setof call catch throw atom number var nonvar functor arg write writeln nl read format",
    "python": "import from as and assert break class continue def del elif else except exec finally for global if in is lambda not or pass print raise return try while with yield async await nonlocal True False abs all any bool dict enumerate filter float input int len list map max min object open print range repr round set sorted str sum super tuple type xrange zip None self",
    "r": "if else repeat while function for in next break TRUE FALSE NULL Inf NaN NA NA_integer_ NA_real_ NA_character_ library require return invisible",
    "rhtml": "alias and begin break case class def defined do else elsif end ensure false for if in module next nil not or redo rescue retry return self super then true undef unless until when while yield",
    "ruby": "alias and begin break case class def defined do else elsif end ensure false for if in module next nil not or redo rescue retry return self super then true undef unless until when while yield require include attr_accessor attr_reader attr_writer puts lambda proc",
    "rust": "as async await break const continue crate dyn else enum extern false fn for if impl in let loop match mod move mut pub ref return self Self static struct super trait true type unsafe use where while Box Option Result Some None Ok Err Vec String",
    "scala": "abstract case catch class def do else extends false final finally for forSome if implicit import lazy match new null object override package private protected return sealed super this throw trait try true type val var while with yield",
    "shell": "if then else elif fi case esac for while until do done in function select time return exit break continue local export readonly declare unset shift source alias echo printf read cd pwd test",
    "sml": "abstype and andalso as case datatype do else end eqtype exception fn fun functor handle if in include infix infixr let local nonfix of op open orelse raise rec sharing sig signature struct structure then type val where while with withtype true false",
    "sql": SQL_KW,
    "stata": "if in using by bysort foreach forvalues while capture quietly noisily program define end local global tempvar tempname tempfile gen generate replace drop keep sort merge append use save clear set regress summarize tabulate display",
    "supercollider": "var arg classvar const this super thisProcess thisThread thisFunction nil true false inf if while do for forBy case switch collect select reject",
    "swift copy": "associatedtype class deinit enum extension fileprivate func import init inout internal let open operator private protocol public rethrows static struct subscript typealias var break case continue default defer do else fallthrough for guard if in repeat return switch where while as Any catch false is nil super self Self throw throws true try async await some",
    "swift": "associatedtype class deinit enum extension fileprivate func import init inout internal let open operator private protocol public rethrows static struct subscript typealias var break case continue default defer do else fallthrough for guard if in repeat return switch where while as Any catch false is nil super self Self throw throws true try async await some",
    "tcltk": "after append array break catch cd close concat continue else elseif eof error eval exec exit expr file for foreach format gets glob global if incr info join lappend lindex linsert list llength lrange lreplace lsearch lsort namespace open package proc puts read regexp regsub rename return set source split string switch then unset uplevel upvar variable while",
    "template": "if else elseif endif for foreach endfor endforeach while endwhile block endblock extends include import macro endmacro set with endwith in is not and or true false null none",
    "torquescript": "function return if else for while do switch switch$ case default break continue new datablock package singleton true false",
    "udo": "opcode endop xin xout setksmps if then elseif else endif goto kgoto igoto while do od until",
    "vb": VB_KW,
    "verilog": "always and assign automatic begin buf case casex casez cell config deassign default defparam design disable edge else end endcase endconfig endfunction endgenerate endmodule endprimitive endspecify endtable endtask event for force forever fork function generate genvar if initial inout input integer join localparam macromodule module nand negedge nor not or output parameter posedge primitive real realtime reg release repeat signed specify supply0 supply1 table task time tri wait wand while wire wor xnor xor",
    "vhdl": "abs access after alias all and architecture array assert attribute begin block body buffer bus case component configuration constant disconnect downto else elsif end entity exit file for function generate generic group guarded if impure in inertial inout is label library linkage literal loop map mod nand new next nor not null of on open or others out package port postponed procedure process pure range record register reject rem report return rol ror select severity signal shared sla sll sra srl subtype then to transport type unaffected units until use variable wait when while with xnor xor",
    "xml": "xml version encoding standalone DOCTYPE ELEMENT ATTLIST ENTITY CDATA PCDATA",
}

COMMENT_MARKERS = {
    r"\/\/": "actionscript actionscript3 asp-js aspdotnet-cs c coldfusion cpp csharp css d dylan eztpl freefem fsharp go header java javafx javascript jsp lsl mel nemerle nrnhoc ox pascal php rhtml rust scala supercollider torquescript verilog objectivec objectivecaml swift copy|swift|template",
    "`": "active4d",
    "--": "ada applescript eiffel haskell lua mysql sql vhdl",
    "#": "ampl apache asm-mips awk perl python r ruby shell udo",
    ";": "asm-x86 csound idl lisp",
    "'": "asp-vb aspdotnet-vb vb",
    "::": "batch",
    r"\*": "cobol stata",
    "%": "erl latex lilypond logtalk matlab metapost metaslang pdf postscript prolog",
    "!": "fortran",
    "@": "gnuassembler",
}

NAMES = ("actionscript, actionscript3, active4d, ada, ampl, apache, applescript, asm-mips, asm-x86, asp-js, asp-vb, "
         "aspdotnet-cs, aspdotnet-vb, awk, batch, c, cobol, coldfusion, cpp, csharp, csound, css, d, dylan, eiffel, erl, "
         "eztpl, fortran, freefem, fsharp, gedcom, gnuassembler, go, haskell, header, html, idl, java, javafx, "
         "javascript, jsp, latex, lilypond, lisp, logtalk, lsl, lua, matlab, mel, metapost, metaslang, mysql, nemerle, "
         "none, nrnhoc, objectivec, objectivecaml, ox, pascal, pdf, perl, php, plist, postscript, prolog, python, r, "
         "rhtml, ruby, rust, scala, sgml, shell, sml, sql, standard, stata, supercollider, swift copy, swift, tcltk, "
         "template, torquescript, udo, vb, verilog, vhdl, xml").split(", ")

GROUPS = [
    ("keyword url number string comment documentation_comment documentation_comment_keyword",
     "actionscript actionscript3 active4d applescript asm-mips asp-js aspdotnet-cs c coldfusion cpp csharp d dylan erl eztpl freefem fsharp gnuassembler go haskell header java javafx javascript jsp lilypond lisp logtalk lsl lua matlab mel metaslang mysql nemerle nrnhoc ox pascal perl php prolog rhtml rust scala sql stata supercollider torquescript verilog"),
    ("keyword url number string comment",
     "ada ampl apache asm-x86 asp-vb aspdotnet-vb awk batch cobol csound eiffel fortran idl latex metapost python r ruby shell vb vhdl"),
    ("keyword url attribute number character string comment documentation_comment documentation_comment_keyword preprocessor project",
     "objectivec objectivecaml swift copy|swift"),
    ("url number string documentation_comment documentation_comment_keyword", "html plist sgml"),
    ("keyword url number string", "gedcom tcltk"),
    ("keyword url number comment", "pdf postscript"),
    ("keyword url number string documentation_comment documentation_comment_keyword", "sml xml"),
    ("url number string comment documentation_comment documentation_comment_keyword", "css"),
    ("url number", "none"),
    ("url number string", "standard"),
    ("keyword url attribute number character string comment documentation_comment documentation_comment_keyword preprocessor project other", "template"),
    ("keyword url number comment documentation_comment documentation_comment_keyword", "udo"),
]

def split_names(text):
    # "swift copy" holds a space; groups write it with "|" around it.
    out = []
    for part in text.split("|"):
        out.extend([part] if part == "swift copy" else part.split())
    # rejoin "swift" "copy" pairs
    fixed, i = [], 0
    while i < len(out):
        if out[i] == "swift" and i + 1 < len(out) and out[i + 1] == "copy":
            fixed.append("swift copy"); i += 2
        else:
            fixed.append(out[i]); i += 1
    return fixed

def keyword_pattern(words):
    import re
    escaped = [re.sub(r"([\\.^$|?*+()\[\]{}/#@-])", r"\\\1", w) for w in words.split()]
    ordered = list(dict.fromkeys(escaped))
    return r"(?<!\w)(" + "|".join(ordered) + r")(?!\w)"

def build():
    kinds_of = {}
    for kinds, names in GROUPS:
        for name in split_names(names):
            kinds_of[name] = kinds.split()
    marker_of = {}
    for marker, names in COMMENT_MARKERS.items():
        for name in split_names(names):
            marker_of[name] = marker
    assert sorted(kinds_of) == sorted(NAMES), set(NAMES) ^ set(kinds_of)
    table = {}
    for name in NAMES:
        entry = {}
        for kind in kinds_of[name]:
            if kind == "keyword":
                entry[kind] = keyword_pattern(KEYWORDS[name])
            elif kind == "url":
                entry[kind] = URL
            elif kind == "number":
                entry[kind] = NUMBER
            elif kind == "string":
                entry[kind] = (STRING_AT if name in ("objectivec", "objectivecaml", "template") else
                               STRING_BOTH if name in ("javascript", "php") else
                               STRING_DOLLAR if name == "latex" else
                               STRING_SINGLE if name == "matlab" else STRING)
            elif kind == "comment":
                body = marker_of[name] + r".*?[\r\n]"
                entry[kind] = body if name in ("objectivec", "objectivecaml", "swift", "swift copy", "template") else "(" + body + ")"
            elif kind == "documentation_comment":
                entry[kind] = MARKUP_DOC if name in ("html", "plist", "sgml", "xml") else DOC
            elif kind == "documentation_comment_keyword":
                entry[kind] = MARKUP_DOC_KEY if name in ("html", "plist", "sgml", "xml") else DOC_KEY
            elif kind == "preprocessor":
                entry[kind] = PRE
            elif kind == "attribute":
                entry[kind] = ATTR
            elif kind == "character":
                entry[kind] = CHAR
            elif kind == "project":
                entry[kind] = PROJECT
            elif kind == "other":
                entry[kind] = OTHER
        table[name] = entry
    return table

if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "resources", "highlight", "code-rules.json")
    table = build()
    with open(out, "w", encoding="utf-8") as f:
        json.dump(table, f, indent=1, ensure_ascii=False)
        f.write("\n")
    print(f"{len(table)} languages -> {out}")
