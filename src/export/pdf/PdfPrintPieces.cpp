#include "export/pdf/PdfPrintPieces.h"

Q_LOGGING_CATEGORY(lcPdfExport, "velto.export.pdf", QtWarningMsg)

namespace {

// The page's state: window.__veltoPrintPieces = {pieces: [[element...]...], containers: Set,
// numbered: Map li -> number, firstOf: Map container (and the content wrapper) -> its first
// block}. A piece lists its blocks and the divided containers that hold some
// of them (a container goes into a piece's HTML only around its blocks there, so its border or
// padding never prints on its own). The page itself is not changed: the items of a divided
// ordered list get their numbers in the pieces' HTML only (numbering them in the page would
// renumber the list once per item).
const char *kPlanScript = R"JS((function(pieceSize,keepOne){
var old=window.__veltoPrintPieces;
if(old){return old.pieces.length;}
var root=document.getElementById('markdown_content');
if(!root){return 0;}
var divisible={DIV:1,SECTION:1,ARTICLE:1,OL:1,UL:1,LI:1,BLOCKQUOTE:1,DL:1};
var units=[],containers=[],numbered=new Map();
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
    if(li.hasAttribute('value')){n=li.value;}else{numbered.set(li,n);}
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
if(pieces.length<(keepOne?1:2)){return pieces.length;}
var divided=new Set(),firstOf=new Map();
for(var d=0;d<containers.length;++d){
  divided.add(containers[d].element);
  if(containers[d].last>=containers[d].first){firstOf.set(containers[d].element,units[containers[d].first].element);}
}
firstOf.set(root,units[0].element);
window.__veltoPrintPieces={pieces:pieces,containers:divided,numbered:numbered,firstOf:firstOf};
return pieces.length;
})(%1,%2))JS";

// Answers the HTML of the pieces from `from` on (at most `count` of them): each piece's part of
// the content wrapper. A canvas is kept as the picture it shows. Reads the page without changing
// it. Each call costs what its pieces hold, so the pieces can be taken out a few at a time and
// printed while the rest are still being taken (and the page's heap never holds them all).
const char *kPiecesScript = R"JS((function(from,count){
var plan=window.__veltoPrintPieces;
var root=document.getElementById('markdown_content');
if(!plan||!root){return null;}
if(plan.hasCanvas===undefined){plan.hasCanvas=!!root.querySelector('canvas');}
var hasCanvas=plan.hasCanvas;
function outer(e){
  if(!hasCanvas||!e.querySelector||!(e.tagName==='CANVAS'||e.querySelector('canvas'))){return e.outerHTML;}
  var holder=document.createElement('div'),copy=e.cloneNode(true);
  holder.appendChild(copy);
  var from=e.tagName==='CANVAS'?[e]:e.querySelectorAll('canvas'),to=holder.querySelectorAll('canvas');
  for(var i=0;i<from.length&&i<to.length;++i){
    var img=document.createElement('img');
    try{img.src=from[i].toDataURL();}catch(x){}
    img.style.cssText=from[i].style.cssText;
    img.style.width=from[i].style.width||(from[i].clientWidth?from[i].clientWidth+'px':'');
    to[i].parentNode.replaceChild(img,to[i]);
  }
  return holder.innerHTML;
}
function inner(e){
  if(!hasCanvas||!e.querySelector('canvas')){return e.innerHTML;}
  var s=outer(e);
  return s.slice(openTag(e).length,s.length-e.localName.length-3);
}
function openTag(e){
  var s=e.cloneNode(false).outerHTML;
  return s.slice(0,s.length-e.localName.length-3);
}
// A piece's nodes below `parent`: a run of its children, since a piece's blocks follow each
// other (from the one that holds `first`, the piece's first block, to the last one of the
// piece). A text between blocks goes with the block before it (or, at the start, with the one
// after it, in the piece where `parent` starts only).
function html(parent,members,first){
  var start=first;
  while(start&&start.parentNode!==parent){start=start.parentNode;}
  if(!start||(start===parent.firstElementChild&&members.has(plan.firstOf.get(parent)))){start=parent.firstChild;}
  var out='',take=!!parent.firstElementChild&&members.has(parent.firstElementChild),seen=false;
  for(var c=start;c;c=c.nextSibling){
    if(c.nodeType!==1){
      if(take){out+=c.nodeType===3?c.data.replace(/&/g,'&amp;').replace(/</g,'&lt;').replace(/>/g,'&gt;'):'';}
      continue;
    }
    take=members.has(c);
    if(!take){
      if(seen){break;}
      continue;
    }
    seen=true;
    if(plan.containers.has(c)){
      var open=c;
      if(c.tagName==='LI'){
        // A divided list item keeps its number where it starts and shows no second marker
        // where it goes on.
        open=c.cloneNode(false);
        if(plan.numbered.has(c)){open.value=plan.numbered.get(c);}
        if(!members.has(plan.firstOf.get(c))){open.style.listStyleType='none';}
      }
      out+=openTag(open)+html(c,members,first)+'</'+c.localName+'>';
    }else if(plan.numbered.has(c)){
      // An item of a divided list keeps its number in whichever piece it prints.
      var item=c.cloneNode(false);
      item.value=plan.numbered.get(c);
      out+=openTag(item)+inner(c)+'</li>';
    }else{
      out+=outer(c);
    }
  }
  return out;
}
var pieces=[];
for(var p=Math.max(0,from);p<plan.pieces.length&&p<from+count;++p){pieces.push(html(root,new Set(plan.pieces[p]),plan.pieces[p][0]));}
return pieces;
})(%1,%2))JS";

// Answers {before, after}: the page around the content wrapper's content without its scripts
// (they have run: the pieces are what they made).
const char *kShellScript = R"JS((function(){
var root=document.getElementById('markdown_content');
if(!root){return null;}
// The page around the content: copies of everything but the wrapper's children.
function shell(node){
  if(node===root){return node.cloneNode(false);}
  if(!node.contains(root)){return node.cloneNode(true);}
  var copy=node.cloneNode(false);
  for(var c=node.firstChild;c;c=c.nextSibling){copy.appendChild(shell(c));}
  return copy;
}
var page=shell(document.documentElement);
var gone=page.querySelectorAll('script,noscript,#velto-print-deferred');
for(var g=0;g<gone.length;++g){gone[g].parentNode.removeChild(gone[g]);}
// The code blocks' copy buttons never show on paper (they show on hovering a block), yet each
// costs its print some work: the pieces' pages leave them out.
var quiet=document.createElement('style');
quiet.textContent='div.code-toolbar > .toolbar { display: none !important; }';
// A piece's page is only printed, never shown: on screen its content is not laid out. A print
// lays the page out for paper and then again for the screen, so this halves the work of both the
// load and the print. Not in a page with web fonts: a font only starts loading when text in it is
// laid out, and the print would not wait for it.
if(!document.fonts||document.fonts.size===0){
  quiet.textContent+='@media screen { #markdown_content { display: none !important; } }';
}
var head=page.querySelector('head');
if(head){head.appendChild(quiet);}
var wrapper=page.querySelector('#markdown_content');
var marker='velto-print-piece-'+Math.random().toString(36).slice(2);
wrapper.textContent=marker;
var text=page.outerHTML,at=text.indexOf(marker);
var doctype=document.doctype?new XMLSerializer().serializeToString(document.doctype):'';
return {before:doctype+text.slice(0,at),after:text.slice(at+marker.length)};
})())JS";

const char *kRestoreScript = R"JS((function(){
delete window.__veltoPrintPieces;
return true;
})())JS";

} // namespace

namespace PdfPrintPieces {

QString deferredLayoutStyle()
{
    return QStringLiteral("<style id=\"velto-print-deferred\">#markdown_content > * { content-visibility: auto; "
                          "contain-intrinsic-size: auto 300px; }</style>");
}

QString wholeLayoutScript()
{
    return QStringLiteral("(function(){var s=document.getElementById('velto-print-deferred');"
                          "if(s){s.parentNode.removeChild(s);}return true;})()");
}

QString planScript(int pieceSize, bool keepOne)
{
    return QString::fromUtf8(kPlanScript).arg(pieceSize).arg(keepOne ? QStringLiteral("true") : QStringLiteral("false"));
}

QString shellScript()
{
    return QString::fromUtf8(kShellScript);
}

QString piecesScript(int from, int count)
{
    return QString::fromUtf8(kPiecesScript).arg(from).arg(count);
}

QString restoreScript()
{
    return QString::fromUtf8(kRestoreScript);
}

} // namespace PdfPrintPieces
