# The front door. `make run` lists the bundled samples; `make test` builds
# and runs the whole test suite.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test bench fuzz install package windows test-windows package-windows clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: build
	$(BUILD)/velnm examples/*.obj

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Installs under PREFIX (default /usr/local), below DESTDIR when given.
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, from a Release build: $(BUILD)-package/velnm_*.deb
package:
	cmake -S . -B $(BUILD)-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELNM_BENCH=OFF
	cmake --build $(BUILD)-package
	cd $(BUILD)-package && cpack
	@ls $(BUILD)-package/velnm_*.deb

# velnm.exe for Windows, cross-built with mingw-w64, linked statically and
# stripped, with its version resource and manifest.
WINDOWS_BUILD ?= $(BUILD)-windows
windows:
	tools/ensure-packages windows
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELNM_BENCH=OFF
	cmake --build $(WINDOWS_BUILD) --target velnm
	@ls $(WINDOWS_BUILD)/velnm.exe

# The end-to-end cases against velnm.exe under Wine, with DOS line ends, in
# a UTF-8 locale so that Wine hands names over as they are; then what only
# Windows has, and the program's imports, resources and sections. Wine's
# drive Z: is the Linux root, hence VELNM_DIR for the batch files.
WINEPREFIX ?= $(abspath $(WINDOWS_BUILD))/wineprefix
WINDOWS_EXE = $(abspath $(WINDOWS_BUILD))/velnm.exe
WINDOWS_FAULTS = nul-is-not-a-console console-shows-names closed-pipe
test-windows: build windows
	tools/ensure-packages windows
	@test -d $(WINEPREFIX) || WINEDEBUG=-all WINEPREFIX=$(WINEPREFIX) wineboot -i >/dev/null 2>&1
	LC_ALL=C.UTF-8 WINEDEBUG=-all WINEPREFIX=$(WINEPREFIX) VELNM_RUNNER=wine VELNM_BINARY=$(WINDOWS_EXE) \
	  VELNM_DIR='Z:$(subst /,\,$(abspath $(WINDOWS_BUILD)))' \
	  VELNM_CRLF=1 VELNM_PLATFORM=windows VELNM_SKIP_MARK=posix-only $(BUILD)/tests/velnm_e2e
	cmake --build $(WINDOWS_BUILD) --target velnm_windows_paths_test
	WINEDEBUG=-all WINEPREFIX=$(WINEPREFIX) wine $(WINDOWS_BUILD)/velnm_windows_paths_test.exe
	for fault in $(WINDOWS_FAULTS); do \
	  LC_ALL=C.UTF-8 WINEPREFIX=$(WINEPREFIX) bash tests/faults/windows.sh $(WINDOWS_EXE) $$fault || exit 1; done
	bash tests/windows_exe_test.sh $(WINDOWS_EXE) $$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(WINDOWS_BUILD)/CMakeCache.txt)

# The zip a Windows user downloads: $(WINDOWS_BUILD)/velnm-VERSION-windows-x86_64.zip
package-windows: windows
	tools/ensure-packages windows
	cmake --build $(WINDOWS_BUILD)
	cd $(WINDOWS_BUILD) && cpack -G ZIP && rm -rf _CPack_Packages
	@ls $(WINDOWS_BUILD)/velnm-*-windows-*.zip

# The fuzz targets, each run for FUZZ_SECONDS (clang and libFuzzer).
FUZZ_SECONDS ?= 60
fuzz:
	fuzz/run $(FUZZ_SECONDS) $(BUILD)-fuzz

# Release build, generated data, and velnm against cat (needs hyperfine).
bench:
	bench/run $(BUILD)-release

clean:
	rm -rf $(BUILD) $(BUILD)-release $(BUILD)-fuzz $(BUILD)-asan $(BUILD)-package $(WINDOWS_BUILD)
