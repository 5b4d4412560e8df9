# Every Marlune program carries a version block in its ELF section ".version_info", in the
# layout of a Windows version resource, which TVerInfo reads back from the running file.
include(GNUInstallDirs)

set(MARLUNE_MAKER "The Marlune contributors" CACHE STRING
    "The maker's name: CompanyName and LegalTrademarks of the programs' version blocks")
set(MARLUNE_COPYRIGHT "© 2026 The Marlune contributors" CACHE STRING
    "The maker's copyright line: LegalCopyright of the programs' version blocks")
# Without a site of its own, the address names the README that is installed beside the programs.
set(MARLUNE_WEB_ADDRESS "file://${CMAKE_INSTALL_FULL_DOCDIR}/README.md" CACHE STRING
    "The maker's web address: Comments of the programs' version blocks")

# Generates the version block of the executable `target` and links it into that executable.
function(marlune_add_version_info target)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}-version-info.cpp)
    add_custom_command(
        OUTPUT ${source}
        COMMAND marlune-version-block ${source} ${PROJECT_VERSION}
            "CompanyName=${MARLUNE_MAKER}"
            "FileDescription=Marlune Converter"
            "FileVersion=${PROJECT_VERSION}"
            "InternalName="
            "LegalCopyright=${MARLUNE_COPYRIGHT}"
            "LegalTrademarks=${MARLUNE_MAKER}"
            "OriginalFilename=$<TARGET_FILE_NAME:${target}>"
            "ProductName=Marlune"
            # The product's version, apart from each file's: the window's caption shows
            # FileVersion, and ProductVersion stays what the blocks have always carried, so
            # that what compares it sees the same product.
            "ProductVersion=2.0"
            "Comments=${MARLUNE_WEB_ADDRESS}"
        DEPENDS marlune-version-block
        COMMENT "Writing the version block of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${source})
endfunction()
