#include "export/pdf/PdfPrintPieces.h"

namespace {

// The page's state: window.__veltoPrintPieces = {pieces: [[element...]...], numbered: [li...],
// shown: index or -1, marks: element -> the comment standing in its place}. A piece lists its
// blocks and the divided containers that hold some of them (a container is taken out where none
// of its blocks is shown, so its border or padding does not print on its own). The blocks of the
// other pieces are taken out of the document, each replaced by an empty comment, rather than
// hidden: hidden elements still cost every print some work each, which made the whole print
// grow faster than the document.
const char *kPlanScript = R"JS((function(pieceSize){
var old=window.__veltoPrintPieces;
if(old){return old.pieces.length;}
var root=document.getElementById('markdown_content');
if(!root){return 0;}
var divisible={DIV:1,SECTION:1,ARTICLE:1,OL:1,UL:1,BLOCKQUOTE:1,DL:1};
var units=[],containers=[],numbered=[];
// What an element weighs in a piece: its characters, and a share for each picture or frame.
function weight(e){
  var w=e.textContent.length;
  if(e.tagName==='IMG'||e.tagName==='SVG'||e.tagName==='CANVAS'||e.tagName==='IFRAME'||e.tagName==='VIDEO'){return w+2000;}
  return w+2000*e.querySelectorAll('img,svg,canvas,iframe,video').length;
}
function number(list){
  if(list.tagName!=='OL'){return;}
  var items=[];
  for(var c=list.firstElementChild;c;c=c.nextElementSibling){if(c.tagName==='LI'){items.push(c);}}
  var reversed=list.reversed,n=list.hasAttribute('start')?list.start:(reversed?items.length:1);
  for(var i=0;i<items.length;++i){
    var li=items[i];
    if(li.hasAttribute('value')){n=li.value;}else{li.value=n;numbered.push(li);}
    n+=reversed?-1:1;
  }
}
function collect(parent){
  for(var c=parent.firstElementChild;c;c=c.nextElementSibling){
    var w=weight(c);
    if(w>pieceSize&&divisible[c.tagName]&&c.firstElementChild){
      var first=units.length;
      number(c);
      collect(c);
      containers.push({element:c,first:first,last:units.length-1});
    }else{
      units.push({element:c,weight:w,heading:/^H[1-3]$/.test(c.tagName)});
    }
  }
}
collect(root);
var pieces=[],pieceOf=[],current=null,filled=0;
for(var i=0;i<units.length;++i){
  var u=units[i];
  if(!current||(filled>0&&filled+u.weight>pieceSize)||(u.heading&&filled>pieceSize*0.6)){
    if(!current||current.length){current=[];pieces.push(current);}
    filled=0;
  }
  current.push(u.element);
  filled+=u.weight;
  pieceOf.push(pieces.length-1);
}
for(var j=0;j<containers.length;++j){
  var k=containers[j];
  if(k.last<k.first){continue;}
  for(var p=pieceOf[k.first];p<=pieceOf[k.last];++p){pieces[p].push(k.element);}
}
if(pieces.length<2){
  for(var v=0;v<numbered.length;++v){numbered[v].removeAttribute('value');}
  return pieces.length;
}
var marks=new Map();
window.__veltoPrintPieces={pieces:pieces,numbered:numbered,shown:-1,marks:marks};
return pieces.length;
})(%1))JS";

const char *kShowScript = R"JS((function(index){
var plan=window.__veltoPrintPieces;
if(!plan||index<0||index>=plan.pieces.length){return false;}
function hide(piece){
  for(var i=0;i<piece.length;++i){
    var e=piece[i];
    if(plan.marks.has(e)||!e.parentNode){continue;}
    var mark=document.createComment('');
    e.parentNode.replaceChild(mark,e);
    plan.marks.set(e,mark);
  }
}
function show(piece){
  for(var i=0;i<piece.length;++i){
    var e=piece[i],mark=plan.marks.get(e);
    if(!mark){continue;}
    if(mark.parentNode){mark.parentNode.replaceChild(e,mark);}
    plan.marks.delete(e);
  }
}
if(plan.shown<0){
  for(var p=0;p<plan.pieces.length;++p){if(p!==index){hide(plan.pieces[p]);}}
}else if(plan.shown!==index){
  hide(plan.pieces[plan.shown]);
}
show(plan.pieces[index]);
plan.shown=index;
return true;
})(%1))JS";

const char *kRestoreScript = R"JS((function(){
var plan=window.__veltoPrintPieces;
if(!plan){return true;}
plan.marks.forEach(function(mark,e){if(mark.parentNode){mark.parentNode.replaceChild(e,mark);}});
plan.marks.clear();
for(var j=0;j<plan.numbered.length;++j){plan.numbered[j].removeAttribute('value');}
delete window.__veltoPrintPieces;
return true;
})())JS";

} // namespace

namespace PdfPrintPieces {

QString planScript(int pieceHeight)
{
    return QString::fromUtf8(kPlanScript).arg(pieceHeight);
}

QString showPieceScript(int index)
{
    return QString::fromUtf8(kShowScript).arg(index);
}

QString restoreScript()
{
    return QString::fromUtf8(kRestoreScript);
}

} // namespace PdfPrintPieces
