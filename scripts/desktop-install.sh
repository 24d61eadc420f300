#!/usr/bin/env bash
# Installs (or removes) Ombrel for the desktop: the program, its menu entry, its icon and the
# association of .pub files, so that double-clicking a Publisher document opens it in Ombrel.
#   desktop-install.sh install|uninstall
# PREFIX (optional) chooses where: by default ~/.local for a user, /usr/local as root.
# The data folder (instance record, browser profile) is not touched: `ombrel --uninstall` does that.
set -euo pipefail
cd "$(dirname "$0")/.."

action=${1:-}
case $action in install|uninstall) ;; *) echo "usage: $0 install|uninstall" >&2; exit 2;; esac

if [ -n "${PREFIX:-}" ]; then
  prefix=$PREFIX; datadir=$prefix/share; custom=1
elif [ "$(id -u)" -eq 0 ]; then
  prefix=/usr/local; datadir=$prefix/share; custom=0
else
  prefix=$HOME/.local; datadir=${XDG_DATA_HOME:-$HOME/.local/share}; custom=0
fi
bindir=$prefix/bin
apps=$datadir/applications
icons=$datadir/icons/hicolor
mimepkgs=$datadir/mime/packages
thumbnailers=$datadir/thumbnailers

# A desktop entry's Exec quotes its program; inside the quotes ", `, $ and \ take a backslash,
# and the file format then doubles every backslash.
exec_path() {
  local p=$1
  p=${p//\\/\\\\}; p=${p//\"/\\\"}; p=${p//\`/\\\`}; p=${p//\$/\\\$}
  p=${p//\\/\\\\}
  printf '"%s"' "$p"
}

# A thumbnailer's Exec is split as a shell would (GLib's g_shell_parse_argv): the program in
# single quotes, each ' written '\''.
shell_path() {
  local p=$1
  printf "'%s'" "${p//\'/\'\\\'\'}"
}

refresh() {
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$apps" 2>/dev/null || true
  command -v update-mime-database >/dev/null && update-mime-database "$datadir/mime" >/dev/null 2>&1 || true
  command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$icons" 2>/dev/null || true
}

if [ "$action" = install ]; then
  [ -x build/ombrel ] || { echo "build/ombrel missing: run 'make' first" >&2; exit 1; }
  [ -f web/ui/icon.svg ] || { echo "web/ui/icon.svg missing: run 'make' first" >&2; exit 1; }
  install -d "$bindir" "$apps" "$icons/scalable/apps" "$mimepkgs"
  install -m 0755 build/ombrel "$bindir/ombrel"
  # Each Exec (the entry's and its actions') keeps its arguments after the program.
  program=$(exec_path "$bindir/ombrel")
  while IFS= read -r line; do
    case $line in Exec=@BINDIR@/ombrel*) printf 'Exec=%s%s\n' "$program" "${line#Exec=@BINDIR@/ombrel}";; *) printf '%s\n' "$line";; esac
  done < packaging/linux/ombrel.desktop.in > "$apps/ombrel.desktop.tmp"
  chmod 0644 "$apps/ombrel.desktop.tmp" && mv "$apps/ombrel.desktop.tmp" "$apps/ombrel.desktop"
  install -m 0644 web/ui/icon.svg "$icons/scalable/apps/ombrel.svg"
  if [ -f build/web/ui/icon-256.png ]; then
    install -d "$icons/256x256/apps" && install -m 0644 build/web/ui/icon-256.png "$icons/256x256/apps/ombrel.png"
  fi
  install -m 0644 packaging/linux/ombrel-mime.xml "$mimepkgs/ombrel.xml"
  # File managers' thumbnails of .pub files (GNOME, Xfce's tumbler, KDE through its plugin).
  install -d "$thumbnailers"
  bin=$(shell_path "$bindir/ombrel")
  while IFS= read -r line; do
    case $line in
      TryExec=*) printf 'TryExec=%s\n' "$bindir/ombrel";;
      Exec=*) printf 'Exec=%s%s\n' "$bin" "${line#Exec=@BIN@}";;
      *) printf '%s\n' "$line";;
    esac
  done < packaging/linux/ombrel.thumbnailer.in > "$thumbnailers/ombrel.thumbnailer.tmp"
  chmod 0644 "$thumbnailers/ombrel.thumbnailer.tmp" && mv "$thumbnailers/ombrel.thumbnailer.tmp" "$thumbnailers/ombrel.thumbnailer"
  refresh
  # The user's own choice of application for .pub files; only for a real user install.
  if [ "$custom" -eq 0 ] && [ "$(id -u)" -ne 0 ] && command -v xdg-mime >/dev/null; then
    xdg-mime default ombrel.desktop application/vnd.ms-publisher application/x-mspublisher || true
  fi
  echo "Ombrel installé : $bindir/ombrel"
else
  rm -f "$bindir/ombrel" "$apps/ombrel.desktop" "$icons/scalable/apps/ombrel.svg" \
        "$icons/256x256/apps/ombrel.png" "$mimepkgs/ombrel.xml" "$thumbnailers/ombrel.thumbnailer"
  refresh
  if [ "$custom" -eq 0 ] && [ "$(id -u)" -ne 0 ]; then
    list=${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list
    [ -f "$list" ] && sed -i '/=ombrel\.desktop;\?$/d' "$list"
  fi
  echo "Ombrel désinstallé de $prefix"
fi
