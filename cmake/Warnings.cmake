# One warning level for the whole project; generated and third-party code opts out per file.
add_compile_options(-Wall -Wextra)
