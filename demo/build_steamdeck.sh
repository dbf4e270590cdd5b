#!/bin/sh
# Demo stand-in for the Steam Deck's build script: the same miniature build as
# build_game.sh, labelled for SteamOS. The launcher picks this one when
# /etc/os-release says ID=steamos.
#   build_steamdeck.sh DISC_IMAGE
DEMO_PLATFORM="Steam Deck" exec "$(dirname -- "$0")/build_game.sh" "$@"
