#!/usr/bin/env bash
# Makes po/quipcast-pidgin.pot, the template of the Pidgin plug-in's
# translations, from the sources po/POTFILES names, and brings each
# language of po/LINGUAS up to it (msgmerge): run it after a change of the
# plug-in's texts, then translate what msgmerge marks new or fuzzy.
# With --check it changes nothing, and fails where the template is not the
# sources' texts or a language lacks a translation of one (a test).
set -euo pipefail
cd "$(dirname "$0")/.."
pot=po/quipcast-pidgin.pot
if [ "${1:-}" = --check ]; then
  pot=$(mktemp)
  trap 'rm -f "$pot"' EXIT
fi
mapfile -t sources < po/POTFILES
# No places nor date, so that the template changes only with the texts.
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ \
  --keyword=counted_text:2,3 --keyword=g_dngettext:2,3 --add-comments=Translators: \
  --package-name=quipcast-pidgin --msgid-bugs-address=https://example.invalid/quipcast \
  --no-location -o "$pot" "${sources[@]}"
sed -i 's/^"POT-Creation-Date: .*\\n"$/"POT-Creation-Date: \\n"/' "$pot"
mapfile -t languages < <(grep -v '^#' po/LINGUAS)
if [ "${1:-}" = --check ]; then
  if ! diff -u po/quipcast-pidgin.pot "$pot"; then
    echo "po/quipcast-pidgin.pot is not the plug-in's texts: run po/make-pot.sh" >&2
    exit 1
  fi
  for language in "${languages[@]}"; do
    msgcmp "po/$language.po" po/quipcast-pidgin.pot
    msgfmt --check -o /dev/null "po/$language.po"
  done
  exit 0
fi
for language in "${languages[@]}"; do
  msgmerge --quiet --update --backup=none --no-location "po/$language.po" "$pot"
done
