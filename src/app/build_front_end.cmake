# Runs the front end's build in FRONTEND: `npm ci` when node_modules is
# missing or older than the lockfile, then `npm run build`; touches STAMP.
# Called by the build with -DFRONTEND= -DNPM= -DLOCK= -DSTAMP=.
file(LOCK ${LOCK} GUARD PROCESS TIMEOUT 600)
set(installed ${FRONTEND}/node_modules/.package-lock.json)
if(NOT EXISTS ${installed}
   OR ${FRONTEND}/package-lock.json IS_NEWER_THAN ${installed}
   OR ${FRONTEND}/package.json IS_NEWER_THAN ${installed})
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY ${FRONTEND} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${FRONTEND}")
  endif()
endif()
execute_process(COMMAND ${NPM} run build --silent WORKING_DIRECTORY ${FRONTEND} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${FRONTEND}")
endif()
file(TOUCH ${STAMP})
