#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user gets it: checked by lintian (its two expected
# complaints overridden, each with its reason), installed with dpkg, the
# installed program's version and one dialogue run (its results file the
# same bytes as the build's own program writes), then removed again.
#   test/package/installed.sh PACKAGE.deb BUILT_PROGRAM
set -euo pipefail
package=$(realpath "$1")
built=$(realpath "$2")

lintian --fail-on error,warning "$package"
dpkg -i "$package"
trap 'dpkg -r hydrorand >/dev/null' EXIT

[ "$(command -v hydrorand)" = /usr/bin/hydrorand ]
version=$(/usr/bin/hydrorand --version)
echo "installed: $version"
[ "$version" = "$("$built" --version)" ]
[ -f /usr/share/man/man1/hydrorand.1.gz ] && [ -f /usr/share/doc/hydrorand/copyright ]
man -l /usr/share/man/man1/hydrorand.1.gz >/dev/null 2>&1 || zcat /usr/share/man/man1/hydrorand.1.gz | grep -q '^\.TH'

work=$(mktemp -d)
trap 'rm -rf "$work"; dpkg -r hydrorand >/dev/null' EXIT
for program in installed built; do
  mkdir "$work/$program"
  cp "$(dirname "$0")/../../examples/precipitacao.txt" "$work/$program/"
done
(cd "$work/installed" && printf 'precipitacao.txt\nr.txt\nN\n' | /usr/bin/hydrorand >out.txt)
(cd "$work/built" && printf 'precipitacao.txt\nr.txt\nN\n' | "$built" >out.txt)
cmp "$work/installed/r.txt" "$work/built/r.txt"
cmp "$work/installed/out.txt" "$work/built/out.txt"
echo "installed package: version, manual page, copyright and a dialogue as built"
