# The front door. `make run` builds the program alone and lists the bundled
# samples; `make test` installs what the test suite needs, then builds and
# runs all of it. Every target configures its build folder through
# tools/configure (Ninja when installed, Unix Makefiles otherwise), and the
# targets that need more than a compiler and CMake install it first through
# tools/ensure-packages (VELNM_NO_INSTALL=1 forbids that).
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

CONFIGURE = tools/configure
ENSURE = tools/ensure-packages
# What the Debian package ships and `make install` installs: a hardened
# Release build without the tests.
RELEASE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELNM_BENCH=OFF

.PHONY: all build run test differential bench fuzz install uninstall package windows test-windows test-under-wine package-windows test-cross test-under-qemu release clean

all: build

# The development build; a change of BUILD_TYPE or CMAKE_FLAGS takes
# effect at the next target that configures it.
CONFIGURE_DEV = $(CONFIGURE) $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build:
	$(CONFIGURE_DEV)
	cmake --build $(BUILD) -j $(JOBS)

# The program alone: no test tool is needed for it.
run:
	$(CONFIGURE_DEV)
	cmake --build $(BUILD) -j $(JOBS) --target velnm
	$(BUILD)/velnm examples/*.obj

# A suite that finds no test fails rather than passing empty.
test:
	$(ENSURE) tests
	$(CONFIGURE_DEV)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The parallel listing against one thread, and the reports of the link
# against a plain model of its rules, on DIFFERENTIAL_INPUTS random inputs
# (random chunk sizes, threads and options; a new seed each time, printed
# first; DIFFERENTIAL_SEED repeats one).
DIFFERENTIAL_INPUTS ?= 200
DIFFERENTIAL_SEED ?=
differential:
	$(ENSURE) tests
	$(CONFIGURE_DEV)
	cmake --build $(BUILD) -j $(JOBS) --target velnm velnm_differential
	$(BUILD)/tests/velnm_differential $(BUILD)/velnm $(DIFFERENTIAL_INPUTS) $(DIFFERENTIAL_SEED)

# The Release build of the package, stripped, under PREFIX (default
# /usr/local), below DESTDIR when given.
PREFIX ?= /usr/local
CONFIGURE_RELEASE = $(CONFIGURE) $(BUILD)-package $(RELEASE_FLAGS) $(CMAKE_FLAGS)
install:
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD)-package -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)-package --prefix $(PREFIX) --strip

# What install installed, with the same PREFIX and DESTDIR: exactly the
# files an install of that build puts there, then the folders left empty
# (inside DESTDIR all of them, on the system velnm's own alone).
uninstall:
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD)-package -j $(JOBS)
	tools/uninstall $(BUILD)-package "$(PREFIX)" "$(DESTDIR)"

# The Debian package, from the same Release build: $(BUILD)-package/velnm_*.deb
package:
	$(ENSURE) package
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD)-package -j $(JOBS)
	cd $(BUILD)-package && cpack
	@ls $(BUILD)-package/velnm_*.deb

# velnm.exe for Windows, cross-built with mingw-w64, linked statically and
# stripped, with its version resource and manifest.
WINDOWS_BUILD ?= $(BUILD)-windows
windows:
	$(ENSURE) windows
	$(CONFIGURE) $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(RELEASE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target velnm
	@ls $(WINDOWS_BUILD)/velnm.exe

# The end-to-end cases against velnm.exe under Wine, with DOS line ends, in
# a UTF-8 locale so that Wine hands names over as they are; then what only
# Windows has (its paths, its reads at offsets), and the program's imports,
# resources and sections. Wine's
# drive Z: is the Linux root, hence VELNM_DIR for the batch files. In a
# packager's build (VELNM_NO_INSTALL=1) without Wine the steps under Wine
# are skipped, saying so (tools/with-tool).
WINEPREFIX ?= $(abspath $(WINDOWS_BUILD))/wineprefix
WINDOWS_EXE = $(abspath $(WINDOWS_BUILD))/velnm.exe
WINDOWS_FAULTS = nul-is-not-a-console console-shows-names closed-pipe
test-windows: windows
	$(ENSURE) tests windows
	tools/with-tool wine wine $(MAKE) --no-print-directory test-under-wine BUILD=$(BUILD) WINDOWS_BUILD=$(WINDOWS_BUILD)

test-under-wine:
	$(CONFIGURE_DEV)
	cmake --build $(BUILD) -j $(JOBS) --target velnm_e2e
	@test -d $(WINEPREFIX) || WINEDEBUG=-all WINEPREFIX=$(WINEPREFIX) wineboot -i >/dev/null 2>&1
	@# One Wine server for all the runs, kept a minute after the last: a run
	@# that starts while the server of the one before is going away fails
	@# at once, with status 1 and nothing said.
	-@WINEDEBUG=-all WINEPREFIX=$(WINEPREFIX) wineserver -k 2>/dev/null
	WINEDEBUG=-all WINEPREFIX=$(WINEPREFIX) wineserver -p60
	LC_ALL=C.UTF-8 WINEDEBUG=-all WINEPREFIX=$(WINEPREFIX) VELNM_RUNNER=wine VELNM_BINARY=$(WINDOWS_EXE) \
	  VELNM_DIR='Z:$(subst /,\,$(abspath $(WINDOWS_BUILD)))' \
	  VELNM_CRLF=1 VELNM_PLATFORM=windows VELNM_SKIP_MARK=posix-only $(BUILD)/tests/velnm_e2e
	cmake --build $(WINDOWS_BUILD) --target velnm_windows_paths_test velnm_windows_read_at_test
	WINEDEBUG=-all WINEPREFIX=$(WINEPREFIX) wine $(WINDOWS_BUILD)/velnm_windows_paths_test.exe
	WINEDEBUG=-all WINEPREFIX=$(WINEPREFIX) wine $(WINDOWS_BUILD)/velnm_windows_read_at_test.exe
	for fault in $(WINDOWS_FAULTS); do \
	  LC_ALL=C.UTF-8 WINEPREFIX=$(WINEPREFIX) bash tests/faults/windows.sh $(WINDOWS_EXE) $$fault || exit 1; done
	bash tests/windows_exe_test.sh $(WINDOWS_EXE) $$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(WINDOWS_BUILD)/CMakeCache.txt)

# The zip a Windows user downloads: $(WINDOWS_BUILD)/velnm-VERSION-windows-x86_64.zip
package-windows: windows
	$(ENSURE) windows
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cd $(WINDOWS_BUILD) && cpack -G ZIP && rm -rf _CPack_Packages
	@ls $(WINDOWS_BUILD)/velnm-*-windows-*.zip

# The whole suite cross-built for another architecture, linked statically
# and run under qemu-user: make test-cross ARCH=s390x (or i686, arm64, armhf).
# CTEST_FLAGS passes flags to CTest; the reasons of skipped cases follow. In
# a packager's build (VELNM_NO_INSTALL=1) without qemu-user it is skipped,
# saying so. QEMU_ARCH: the emulator of each, as cmake/cross-linux.cmake has it.
ARCH ?= s390x
CROSS_BUILD ?= $(BUILD)-$(ARCH)
QEMU_s390x = qemu-s390x
QEMU_i686 = qemu-i386
QEMU_arm64 = qemu-aarch64
QEMU_armhf = qemu-arm
test-cross:
	$(ENSURE) tests cross
	tools/with-tool '$(or $(QEMU_$(ARCH)),qemu-$(ARCH))|$(or $(QEMU_$(ARCH)),qemu-$(ARCH))-static' qemu-user $(MAKE) --no-print-directory test-under-qemu ARCH=$(ARCH) BUILD=$(BUILD) CROSS_BUILD=$(CROSS_BUILD)

test-under-qemu:
	$(CONFIGURE) $(CROSS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/cross-linux.cmake -DVELNM_CROSS_ARCH=$(ARCH) \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVELNM_BENCH=OFF
	cmake --build $(CROSS_BUILD) -j $(JOBS)
	@ctest --test-dir $(CROSS_BUILD) --output-on-failure --no-tests=error -j $(JOBS) $(CTEST_FLAGS); status=$$?; \
	  grep -h '^skip' $(CROSS_BUILD)/Testing/Temporary/LastTest.log || true; exit $$status

# The release archives into RELEASE_DIR, with SHA256SUMS: the source, a
# static program for each Linux architecture checked under qemu-user, the
# Debian package and the Windows zip (tools/release names them); the
# tarballs are the same byte for byte from any copy of the same source.
RELEASE_DIR ?= $(BUILD)-dist
RELEASE_ARCHIVES ?= source x86_64 aarch64 armhf i686 s390x deb windows
release:
	BUILD=$(BUILD) JOBS=$(JOBS) tools/release $(RELEASE_DIR) $(RELEASE_ARCHIVES)

# The fuzz targets, each run for FUZZ_SECONDS (clang and libFuzzer); the
# script installs what it needs.
FUZZ_SECONDS ?= 60
fuzz:
	fuzz/run $(FUZZ_SECONDS) $(BUILD)-fuzz

# Release build, generated data, and velnm against cat; the script
# installs what it needs.
bench:
	bench/run $(BUILD)-release

clean:
	rm -rf $(BUILD) $(BUILD)-s390x $(BUILD)-i686 $(BUILD)-arm64 $(BUILD)-armhf $(BUILD)-release $(BUILD)-fuzz $(BUILD)-asan $(BUILD)-tsan $(BUILD)-package $(WINDOWS_BUILD) \
	  $(BUILD)-dist $(addprefix $(BUILD)-static-,x86_64 aarch64 armhf i686 s390x)
