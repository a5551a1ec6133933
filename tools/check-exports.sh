#!/bin/sh
# Checks that a device plug-in exports exactly its three entry points.
#   check-exports.sh <library.so>
set -eu
lib="$1"
expected="GetDevPlugin
GetHeaderVersion
SetupGlobalAccess"
actual="$(nm -D --defined-only "$lib" | awk '{ print $NF }' | sort)"
if [ "$actual" != "$expected" ]; then
  echo "$lib exports:"
  echo "$actual"
  echo "expected exactly:"
  echo "$expected"
  exit 1
fi
echo "$lib exports exactly: $(echo "$actual" | tr '\n' ' ')"
