# Copies the preview pages' script libraries from resources/assets-npm/node_modules (installed by
# scripts/bootstrap) and our own asset files into the build's assets folder, and records the
# SHA-384 digest of every file that an online page loads from a CDN at a pinned version, so that
# those elements can carry integrity attributes.
#   cmake -DNPM_DIR=... -DOWN_ASSETS_DIR=... -DASSETS_DIR=... -P CopyPreviewAssets.cmake
if(NOT EXISTS "${NPM_DIR}/node_modules")
  message(WARNING "Preview script libraries missing: run scripts/bootstrap (npm ci in ${NPM_DIR})")
  return()
endif()
set(M "${NPM_DIR}/node_modules")

# target below the assets folder -> source below node_modules
set(copies
  "mermaid/mermaid.min.js|mermaid/dist/mermaid.min.js"
  "font-awesome/css/font-awesome.min.css|font-awesome/css/font-awesome.min.css"
  "echarts/echarts.min.js|echarts/dist/echarts.min.js"
  "flowseq/raphael.min.js|raphael/raphael.min.js"
  "flowseq/underscore-min.js|underscore/underscore-min.js"
  "flowseq/flowchart.min.js|flowchart.js/release/flowchart.min.js"
  "flowseq/sequence-diagram-min.js|@rokt33r/js-sequence-diagrams/dist/sequence-diagram-raphael-min.js"
  "viz/viz.js|viz.js/viz.js"
  "viz/full.render.js|viz.js/full.render.js"
  "other/tocbot.min.js|tocbot/dist/tocbot.min.js"
  "prism/prism-toolbar.min.js|prismjs/plugins/toolbar/prism-toolbar.min.js"
  "prism/prism-toolbar.min.css|prismjs/plugins/toolbar/prism-toolbar.min.css"
  "turndown/turndown.js|turndown/lib/turndown.browser.umd.js"
  "turndown/turndown-plugin-gfm.js|turndown-plugin-gfm/dist/turndown-plugin-gfm.js")
foreach(entry IN LISTS copies)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 target)
  list(GET pair 1 source)
  configure_file("${M}/${source}" "${ASSETS_DIR}/${target}" COPYONLY)
endforeach()
foreach(folder fonts)
  file(COPY "${M}/font-awesome/${folder}" DESTINATION "${ASSETS_DIR}/font-awesome")
endforeach()
# MathJax loads its further components from beside its loader.
file(COPY "${M}/mathjax/es5/" DESTINATION "${ASSETS_DIR}/mathjax")
# Prism: one script with the core, the common languages and the plug-ins the online page loads;
# the autoloader fetches other languages from components/ beside it.
set(prism "${ASSETS_DIR}/prism/prism.js")
file(READ "${M}/prismjs/prism.js" text)
file(WRITE "${prism}.tmp" "${text}\n")
foreach(plugin line-numbers/prism-line-numbers toolbar/prism-toolbar copy-to-clipboard/prism-copy-to-clipboard
               autoloader/prism-autoloader)
  file(READ "${M}/prismjs/plugins/${plugin}.min.js" text)
  file(APPEND "${prism}.tmp" ";${text}\n")
endforeach()
file(COPY_FILE "${prism}.tmp" "${prism}" ONLY_IF_DIFFERENT)
file(REMOVE "${prism}.tmp")
file(COPY "${M}/prismjs/components/" DESTINATION "${ASSETS_DIR}/prism/components" FILES_MATCHING PATTERN "*.min.js")
file(COPY "${OWN_ASSETS_DIR}/" DESTINATION "${ASSETS_DIR}")

# online URL path -> the same file of the npm package
set(pinned
  "/npm/prismjs@1.29.0/plugins/line-numbers/prism-line-numbers.min.js|prismjs/plugins/line-numbers/prism-line-numbers.min.js"
  "/npm/prismjs@1.29.0/plugins/toolbar/prism-toolbar.min.css|prismjs/plugins/toolbar/prism-toolbar.min.css"
  "/npm/prismjs@1.29.0/plugins/copy-to-clipboard/prism-copy-to-clipboard.min.js|prismjs/plugins/copy-to-clipboard/prism-copy-to-clipboard.min.js"
  "/npm/prismjs@1.29.0/plugins/autoloader/prism-autoloader.min.js|prismjs/plugins/autoloader/prism-autoloader.min.js"
  "/npm/mermaid@11.14.0/dist/mermaid.min.js|mermaid/dist/mermaid.min.js"
  "/npm/font-awesome@4.7.0/css/font-awesome.min.css|font-awesome/css/font-awesome.min.css"
  "/npm/echarts@5.6.0/dist/echarts.min.js|echarts/dist/echarts.min.js"
  "/ajax/libs/raphael/2.2.7/raphael.min.js|raphael/raphael.min.js"
  "/ajax/libs/underscore.js/1.9.0/underscore-min.js|underscore/underscore-min.js"
  "/ajax/libs/flowchart/1.11.0/flowchart.min.js|flowchart.js/release/flowchart.min.js"
  "/ajax/libs/viz.js/2.0.0/viz.js|viz.js/viz.js"
  "/ajax/libs/viz.js/2.0.0/full.render.js|viz.js/full.render.js")
set(json "{\n")
set(separator "")
foreach(entry IN LISTS pinned)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 path)
  list(GET pair 1 source)
  file(SHA384 "${M}/${source}" digest)
  string(APPEND json "${separator}  \"${path}\": \"${digest}\"")
  set(separator ",\n")
endforeach()
string(APPEND json "\n}\n")
file(WRITE "${ASSETS_DIR}/integrity.json.tmp" "${json}")
file(COPY_FILE "${ASSETS_DIR}/integrity.json.tmp" "${ASSETS_DIR}/integrity.json" ONLY_IF_DIFFERENT)
file(REMOVE "${ASSETS_DIR}/integrity.json.tmp")
