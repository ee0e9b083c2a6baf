#!/usr/bin/env bash
# placeholder
echo "pi-station-test: skipped: not yet"
